#pragma once

#include <string>

namespace tavrosk {

class Engine;
class Component;
class Object;
class Log;
class AudioService;

// What the objects of a scene may ask of whatever runs the scene. The scene layer knows the
// engine only through this; the engine implements it.
class SceneHost {
public:
    virtual ~SceneHost() = default;

    // The engine as the app's behaviours see it (their services, loads, the model's data folder).
    virtual Engine& engine() = 0;

    // The frame clock: seconds since start and the frame number.
    virtual double time() const = 0;
    virtual unsigned long frame() const = 0;

    virtual Log& log() = 0;
    virtual AudioService* audio() const = 0;
    virtual std::string content_path(const std::string& relative) const = 0;

    // The currently selected control (null: none).
    virtual Object* selected() const = 0;
    virtual void select(Object* object) = 0;

    // A component's object was shown in hierarchy for the first time: the system that runs
    // components of its kind (behaviours, animators) takes it into its list.
    virtual void component_shown(Component& component) = 0;
    // A component was attached to an object, before it hears of the object's state: what code
    // adds by hand gets what the scene file would have given it (a behaviour its class).
    virtual void component_added(Component& component) = 0;
};

} // namespace tavrosk
