/*
 * Finds the collider that a ray meets first, and builds such rays from screen points. A camera
 * turns the point into a ray, and raycast() tests the enabled colliders of shown objects and keeps
 * the nearest hit. Shapes are placed in world space from their object's position and scale, then
 * tested as spheres or axis-aligned boxes.
 */
#include "platform/scene/picking.h"

#include "platform/scene/scene.h"

#include <algorithm>
#include <cmath>

namespace tavrosk {

Ray Camera::screen_point_to_ray(Vec2 point, Vec2 screen_size) const
{
    Vec3 eye = object().position();
    // Stands in for a height of zero, which would otherwise be a divisor below.
    float h = screen_size.y > 0 ? screen_size.y : 1;
    // Offsets from the screen's centre, in units of half its height.
    float dx = (point.x - screen_size.x / 2) / (h / 2);
    // On an 800 by 600 screen the point (700, 450) gives dx 1 and dy 0.5.
    float dy = (point.y - h / 2) / (h / 2);
    if (orthographic) {
        // Without a usable size, screen coordinates serve directly as world coordinates.
        if (orthographic_size <= 0)
            return { { point.x, point.y, eye.z }, { 0, 0, 1 } };
        return { { eye.x + dx * orthographic_size, eye.y + dy * orthographic_size, eye.z }, { 0, 0, 1 } };
    }
    // The field of view is the full vertical angle in degrees, and 360 also halves it: 90 gives
    // the tangent of 45 degrees, 1.
    float t = std::tan(field_of_view * 3.14159265f / 360);
    Vec3 d { dx * t, dy * t, 1 };
    float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return { eye, { d.x / len, d.y / len, d.z / len } };
}

Camera* main_camera(const Scene& scene)
{
    Camera* first = nullptr;
    Camera* tagged = nullptr;
    scene.walk([&](Object& o) {
        if (!o.shown_in_hierarchy())
            return true;
        if (auto* c = o.get<Camera>()) {
            if (!first)
                first = c;
            if (o.tag() == "MainCamera") {
                tagged = c;
                return false;
            }
        }
        return true;
    });
    // A tagged camera wins over one met earlier in the walk.
    return tagged ? tagged : first;
}

namespace {

// Slab test of a ray against the box [lo, hi].
std::optional<float> ray_box(const Ray& ray, Vec3 lo, Vec3 hi)
{
    // Starting at 0 rejects boxes behind the origin and gives distance 0 when the ray starts
    // inside.
    float near = 0, far = std::numeric_limits<float>::infinity();
    const float o[3] = { ray.origin.x, ray.origin.y, ray.origin.z };
    const float d[3] = { ray.direction.x, ray.direction.y, ray.direction.z };
    const float l[3] = { lo.x, lo.y, lo.z };
    const float u[3] = { hi.x, hi.y, hi.z };
    for (int i = 0; i < 3; ++i) {
        // Parallel to this pair of planes, the ray never crosses them: it lies between them or
        // misses the box.
        if (std::fabs(d[i]) < 1e-12f) {
            if (o[i] < l[i] || o[i] > u[i])
                return std::nullopt;
            continue;
        }
        float t0 = (l[i] - o[i]) / d[i], t1 = (u[i] - o[i]) / d[i];
        if (t0 > t1)
            std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
        if (near > far)
            return std::nullopt;
    }
    return near;
}

std::optional<float> ray_sphere(const Ray& ray, Vec3 c, float r)
{
    Vec3 m { ray.origin.x - c.x, ray.origin.y - c.y, ray.origin.z - c.z };
    // Relies on a direction of unit length. From z -5 along +z towards a sphere of radius 2 at
    // zero, b is -5, cc 21 and disc 4, so the distance is 3.
    float b = m.x * ray.direction.x + m.y * ray.direction.y + m.z * ray.direction.z;
    float cc = m.x * m.x + m.y * m.y + m.z * m.z - r * r;
    if (cc > 0 && b > 0)
        return std::nullopt; // outside and pointing away
    float disc = b * b - cc;
    if (disc < 0)
        return std::nullopt;
    return std::max(0.0f, -b - std::sqrt(disc));
}

} // namespace

std::optional<float> Collider::intersect(const Ray& ray) const
{
    const Object& o = object();
    Vec3 p = o.position();
    Vec3 s = o.lossy_scale();
    Vec3 c { p.x + center.x * s.x, p.y + center.y * s.y, p.z + center.z * s.z };
    if (shape == Shape::Sphere) {
        // The largest axis scale is used, so the shape stays a sphere under uneven scaling.
        float k = std::max({ std::fabs(s.x), std::fabs(s.y), std::fabs(s.z) });
        return ray_sphere(ray, c, radius * k);
    }
    Vec3 half { std::fabs(size.x * s.x) / 2, std::fabs(size.y * s.y) / 2, std::fabs(size.z * s.z) / 2 };
    if (size.x == 0 && size.y == 0 && o.has_rect()) {
        // The widget's own rectangle, a flat box at its depth.
        Vec2 r = o.rect_size();
        const RectLayout& l = *o.rect_if();
        half = { std::fabs(r.x * s.x) / 2, std::fabs(r.y * s.y) / 2, std::fabs(size.z * s.z) / 2 };
        // Moves from the pivot to the rectangle's centre: a pivot of 0 and a scaled width of 100
        // shift x by 50.
        c.x += (0.5f - l.pivot.x) * r.x * s.x;
        c.y += (0.5f - l.pivot.y) * r.y * s.y;
    }
    return ray_box(ray, { c.x - half.x, c.y - half.y, c.z - half.z }, { c.x + half.x, c.y + half.y, c.z + half.z });
}

std::optional<RaycastHit> raycast(const Scene& scene, const Ray& ray, float max_distance)
{
    std::optional<RaycastHit> best;
    scene.walk([&](Object& o) {
        if (!o.shown_in_hierarchy())
            return true;
        for (auto& component : o.components()) {
            auto* c = dynamic_cast<Collider*>(component.get());
            if (!c || !c->enabled)
                continue;
            auto d = c->intersect(ray);
            // On equal distances the collider met first stays.
            if (d && *d <= max_distance && (!best || *d < best->distance))
                best = RaycastHit { &o, c, *d, ray.at(*d) };
        }
        return true;
    });
    return best;
}

} // namespace tavrosk
