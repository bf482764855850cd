// The effect asset records (".zerelfx"), as the effects code names them. The
// records are defined with the scene document's default effect; their
// missing-key values are in the effect tables, not in their initialisers.
#pragma once

#include "core/scene/effect_asset.h"
