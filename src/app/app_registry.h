#pragma once

namespace tavrosk {

class Registry;

// Registers every behaviour class of the app, in one explicit list.
void register_app_behaviours(Registry& registry);

} // namespace tavrosk
