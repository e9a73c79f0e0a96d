#pragma once

#include "platform/base/math.h"
#include "platform/scene/object.h"

#include <limits>
#include <memory>
#include <optional>

namespace tavrosk {

class Scene;

struct Ray {
    Vec3 origin {};
    Vec3 direction { 0, 0, 1 }; // unit length
    Vec3 at(float distance) const
    {
        return { origin.x + direction.x * distance, origin.y + direction.y * distance,
            origin.z + direction.z * distance };
    }
};

// A view into the scene's 3D space, looking along +z from its object's world position. An
// orthographic camera with orthographic_size 0 sees the screen itself: world x and y are screen
// pixels, as on a canvas. Camera rotation is not modelled; nothing in the content turns one.
class Camera : public Component {
public:
    static constexpr const char* kind = "Camera";
    bool orthographic = true;
    float orthographic_size = 0; // half the view's height in world units; 0: screen pixels
    float field_of_view = 60; // vertical, degrees, for a perspective camera
    std::unique_ptr<Component> clone() const override { return std::make_unique<Camera>(*this); }

    // The ray from the camera through a screen point (pixels from the bottom left, y up).
    Ray screen_point_to_ray(Vec2 point, Vec2 screen_size) const;
};

// The camera the scene views through: the first camera shown in hierarchy whose object is
// tagged "MainCamera", else the first shown camera; null without one.
Camera* main_camera(const Scene& scene);

// A solid that rays can hit: an axis-aligned box or a sphere around its object's world position
// (plus center), sized in the object's units (scaled with it). A box of size 0 on a widget takes
// the widget's layout rectangle, so a picture over the camera is hit where it is drawn.
class Collider : public Component {
public:
    static constexpr const char* kind = "Collider";
    enum class Shape { Box, Sphere };
    Shape shape = Shape::Box;
    Vec3 center {};
    Vec3 size {};
    float radius = 0.5f;
    bool enabled = true;
    std::unique_ptr<Component> clone() const override { return std::make_unique<Collider>(*this); }

    // Distance along the ray to the first point of the solid at or ahead of the origin.
    std::optional<float> intersect(const Ray& ray) const;
};

struct RaycastHit {
    Object* object = nullptr;
    Collider* collider = nullptr;
    float distance = 0;
    Vec3 point {};
};

// The nearest enabled collider, shown in hierarchy, that the ray meets within max_distance; on
// equal distances the first in tree order.
std::optional<RaycastHit> raycast(
    const Scene& scene, const Ray& ray, float max_distance = std::numeric_limits<float>::infinity());

} // namespace tavrosk
