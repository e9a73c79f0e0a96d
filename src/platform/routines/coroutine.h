#pragma once

// The coroutine library types under one name. The browser build's toolchain (clang 14 with its
// own libc++) has only the Coroutines TS header, whose types live in std::experimental.
#if defined(__EMSCRIPTEN__) || !__has_include(<coroutine>)
#include <experimental/coroutine>
namespace tavrosk::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
} // namespace tavrosk::coro
#else
#include <coroutine>
namespace tavrosk::coro {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
} // namespace tavrosk::coro
#endif
