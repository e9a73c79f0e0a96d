#pragma once

namespace tavrosk {

class Registry;

// The built-in components a scene file's object may carry, each under the key of its block, in
// the order the loader adds them.
const Registry& builtin_components();

} // namespace tavrosk
