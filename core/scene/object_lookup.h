// Finding an object of a list by its id: the linear walk of scene operations
// that keep no index of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/records/object.h"

namespace zerel {

inline Object* find_object(std::vector<Object>& objects, uint32_t id) {
    for (Object& object : objects) {
        if (object.id == id) return &object;
    }
    return nullptr;
}

inline const Object* find_object(const std::vector<Object>& objects, uint32_t id) {
    for (const Object& object : objects) {
        if (object.id == id) return &object;
    }
    return nullptr;
}

}  // namespace zerel
