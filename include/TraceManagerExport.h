// The one export macro of libtracemanager: everything else in the library is hidden.
#pragma once

#if defined(_WIN32)
#if defined(TRACEMANAGER_BUILDING)
#define TRACEMANAGER_API __declspec(dllexport)
#else
#define TRACEMANAGER_API __declspec(dllimport)
#endif
#else
#define TRACEMANAGER_API __attribute__((visibility("default")))
#endif
