// The two scenes both programs carry: the first-person sample yard and the
// "Material playground" (which, emptied, is also every new empty scene).
#pragma once

#include "core/math/orbit_camera.h"
#include "core/scene/scene.h"

namespace zerel {

// Read anew on each call from the stored document; a failure to read it is a
// broken program and stops it.
Scene first_person_scene();
// A camera that looks over the whole sample yard.
OrbitCamera first_person_camera();

// Four objects with contrasting materials, built in code.
Scene material_playground_scene();
// A camera that frames the playground's four objects from above their front.
OrbitCamera material_playground_camera();

// The playground without its objects.
Scene empty_scene();

}  // namespace zerel
