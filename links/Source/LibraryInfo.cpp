namespace links { const char* libraryName() { return "OrvantaLinks"; } }
