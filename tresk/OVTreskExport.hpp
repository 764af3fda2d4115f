#pragma once
// Marks what libOVTresk exports: the library is built with hidden visibility, so only the
// declarations that carry this mark reach a host app.
#define OV_TRESK_API __attribute__((visibility("default")))
