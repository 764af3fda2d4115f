namespace tresk { const char* libraryName() { return "OVTresk"; } }
