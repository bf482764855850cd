// The two scenes both programs carry: the first-person sample yard and the
// "Material playground" (which, emptied, is also every new empty scene).
#pragma once

#include "core/scene/scene.h"

namespace zerel {

// Read anew on each call from the stored document; a failure to read it is a
// broken program and stops it.
Scene first_person_scene();

// Four objects with contrasting materials, built in code.
Scene material_playground_scene();

// The playground without its objects.
Scene empty_scene();

}  // namespace zerel
