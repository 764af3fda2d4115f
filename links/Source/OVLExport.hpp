#pragma once
// Marks what libOrvantaLinks exports: the library is built with hidden visibility, so only the
// declarations that carry this mark reach a host app.
#define OVL_API __attribute__((visibility("default")))
