#pragma once

namespace tavrosk::test {

// A scene with the service object, its loading overlay and message popup: what the report
// exchange and the message popup need around them.
inline constexpr const char* kServiceScene = R"({"objects": [
  {"name": "Loading", "shown": false},
  {"name": "Popup", "shown": false, "children": [
    {"name": "a"}, {"name": "b"}, {"name": "c"}, {"name": "Box", "children": [{"name": "Msg", "label": {}}]}]},
  {"name": "Services", "behaviours": [{"class": "FunctionsClass",
     "fields": {"loading": "Loading", "popupErro": "Popup"}}]}
]})";

} // namespace tavrosk::test
