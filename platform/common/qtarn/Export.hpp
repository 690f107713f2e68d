#pragma once
// Everything is built with hidden visibility; a module's interface is marked with QTARN_API.
#define QTARN_API __attribute__((visibility("default")))
#define QTARN_LOCAL __attribute__((visibility("hidden")))
