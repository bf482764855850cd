// The shared schema definitions (command/schemas.json), compiled into the
// program: entity fields, patches, batch operations and scene settings.
#include "editor/command/schema_builders.h"

namespace zerel {

// Hands out one JSON text whose top-level keys name reusable schema fragments for batch
// operations, entity fields, generator inputs, objects, patches and scene patches. Nothing is
// parsed or expanded here: the text still holds "$use" references, which whoever reads it has to
// replace with the fragment of that name. References nest, so batch_operation leads to object and
// patch, and both of these lead on to entity_fields, while patch and batch_operation also use
// generator_inputs. Renaming a top-level key therefore means changing each "$use" that names it.
// No reference leads back to its own fragment, so expansion ends.
std::string_view shared_schemas_text() {
    // The json delimiter is needed because descriptions such as "Full volume inside this radius
    // (m)" contain a parenthesis followed by a quote, which would end a plain raw string.
    // Everything inside is data, so a C++ comment there would become part of the JSON and break
    // it. "$use" stands in two positions: as the only member it replaces a whole schema, as in
    // "object": {"$use": "object"}; inside "properties" it brings in the entity_fields map beside
    // siblings such as kind. That map holds property names, not a schema of its own, so it only
    // fits in the second position.
    static constexpr std::string_view kText = R"json({
  "batch_operation": {
    "anyOf": [
      {
        "additionalProperties": false,
        "properties": {
          "object": {
            "$use": "object"
          },
          "op": {
            "enum": [
              "create"
            ],
            "type": "string"
          },
          "parent": {
            "description": "Parent to create under, keeping the world position (object.parent keeps the local transform)",
            "maximum": 4294967295,
            "minimum": 1,
            "type": "integer"
          }
        },
        "required": [
          "op",
          "object"
        ],
        "type": "object"
      },
      {
        "additionalProperties": false,
        "properties": {
          "id": {
            "maximum": 4294967295,
            "minimum": 1,
            "type": "integer"
          },
          "op": {
            "enum": [
              "update"
            ],
            "type": "string"
          },
          "patch": {
            "$use": "patch"
          }
        },
        "required": [
          "op",
          "id",
          "patch"
        ],
        "type": "object"
      },
      {
        "additionalProperties": false,
        "properties": {
          "id": {
            "maximum": 4294967295,
            "minimum": 1,
            "type": "integer"
          },
          "op": {
            "enum": [
              "delete",
              "duplicate"
            ],
            "type": "string"
          }
        },
        "required": [
          "op",
          "id"
        ],
        "type": "object"
      },
      {
        "additionalProperties": false,
        "properties": {
          "id": {
            "maximum": 4294967295,
            "minimum": 1,
            "type": "integer"
          },
          "op": {
            "enum": [
              "reparent"
            ],
            "type": "string"
          },
          "parent": {
            "anyOf": [
              {
                "maximum": 4294967295,
                "minimum": 1,
                "type": "integer"
              },
              {
                "type": "null"
              }
            ]
          }
        },
        "required": [
          "op",
          "id",
          "parent"
        ],
        "type": "object"
      },
      {
        "additionalProperties": false,
        "properties": {
          "ids": {
            "items": {
              "maximum": 4294967295,
              "minimum": 1,
              "type": "integer"
            },
            "maxItems": 65536,
            "minItems": 1,
            "type": "array"
          },
          "name": {
            "maxLength": 4096,
            "type": "string"
          },
          "op": {
            "enum": [
              "group"
            ],
            "type": "string"
          }
        },
        "required": [
          "op",
          "ids"
        ],
        "type": "object"
      },
      {
        "additionalProperties": false,
        "properties": {
          "op": {
            "enum": [
              "group_by_prefix"
            ],
            "type": "string"
          },
          "separator": {
            "maxLength": 64,
            "type": "string"
          }
        },
        "required": [
          "op"
        ],
        "type": "object"
      },
      {
        "additionalProperties": false,
        "properties": {
          "generator": {
            "maxLength": 64,
            "type": "string"
          },
          "inputs": {
            "$use": "generator_inputs"
          },
          "name": {
            "maxLength": 4096,
            "type": "string"
          },
          "op": {
            "enum": [
              "generator_create"
            ],
            "type": "string"
          },
          "params": {
            "additionalProperties": true,
            "description": "Op parameters, validated by the op's ParamSpec (see zerel_generator_list for each op's schema). Omitted ones keep their value (defaults on create).",
            "type": "object"
          },
          "position": {
            "description": "Node position for ops without a source or surface input (terrain, sweep, building); default the origin",
            "items": {
              "type": "number"
            },
            "maxItems": 3,
            "minItems": 3,
            "type": "array"
          },
          "seed": {
            "minimum": 0,
            "type": "integer"
          },
          "source": {
            "maximum": 4294967295,
            "minimum": 1,
            "type": "integer"
          }
        },
        "required": [
          "op",
          "generator"
        ],
        "type": "object"
      },
      {
        "additionalProperties": false,
        "properties": {
          "id": {
            "maximum": 4294967295,
            "minimum": 1,
            "type": "integer"
          },
          "op": {
            "enum": [
              "regenerate",
              "bake",
              "restore",
              "detach"
            ],
            "type": "string"
          }
        },
        "required": [
          "op",
          "id"
        ],
        "type": "object"
      },
      {
        "additionalProperties": false,
        "properties": {
          "id": {
            "maximum": 4294967295,
            "minimum": 1,
            "type": "integer"
          },
          "key": {
            "maxLength": 64,
            "type": "string"
          },
          "op": {
            "enum": [
              "reset_override"
            ],
            "type": "string"
          }
        },
        "required": [
          "op",
          "id"
        ],
        "type": "object"
      },
      {
        "additionalProperties": false,
        "description": "Sibling reorder: list id right before or after another entity (exactly one of before/after), under that entity's parent, keeping the world pose. Same as dragging onto a row edge in the hierarchy.",
        "properties": {
          "after": {
            "maximum": 4294967295,
            "minimum": 1,
            "type": "integer"
          },
          "before": {
            "maximum": 4294967295,
            "minimum": 1,
            "type": "integer"
          },
          "id": {
            "maximum": 4294967295,
            "minimum": 1,
            "type": "integer"
          },
          "op": {
            "enum": [
              "move"
            ],
            "type": "string"
          }
        },
        "required": [
          "op",
          "id"
        ],
        "type": "object"
      }
    ]
  },
  "entity_fields": {
    "animation": {
      "anyOf": [
        {
          "type": "null"
        },
        {
          "additionalProperties": false,
          "description": "Animation playback state; only model meshes with a rig animate. null removes it.",
          "properties": {
            "clip": {
              "description": "Index into the model rig's clips (names in the inspector)",
              "maximum": 4095,
              "minimum": 0,
              "type": "integer"
            },
            "looping": {
              "type": "boolean"
            },
            "playing": {
              "type": "boolean"
            },
            "speed": {
              "maximum": 100,
              "minimum": -100,
              "type": "number"
            },
            "time": {
              "maximum": 86400,
              "minimum": 0,
              "type": "number"
            }
          },
          "type": "object"
        }
      ]
    },
    "audio": {
      "anyOf": [
        {
          "type": "null"
        },
        {
          "additionalProperties": false,
          "description": "Spatial sound emitter at the entity's world position (the inspector's Spatial audio). null removes it.",
          "properties": {
            "clip": {
              "anyOf": [
                {
                  "maxLength": 4096,
                  "type": "string"
                },
                {
                  "type": "null"
                }
              ],
              "description": "Project-relative WAV, Ogg, MP3 or FLAC; null is an unassigned emitter"
            },
            "enabled": {
              "type": "boolean"
            },
            "looping": {
              "type": "boolean"
            },
            "max_distance": {
              "description": "Silence at and beyond this radius (m)",
              "maximum": 100000,
              "minimum": 0.02,
              "type": "number"
            },
            "min_distance": {
              "description": "Full volume inside this radius (m)",
              "maximum": 100000,
              "minimum": 0.01,
              "type": "number"
            },
            "pause_with_world": {
              "description": "false: outcome/menu cues continue while world sounds are paused",
              "type": "boolean"
            },
            "pitch": {
              "description": "Playback speed, which also changes pitch",
              "maximum": 4,
              "minimum": 0.25,
              "type": "number"
            },
            "play_on_start": {
              "type": "boolean"
            },
            "volume": {
              "maximum": 4,
              "minimum": 0,
              "type": "number"
            }
          },
          "type": "object"
        }
      ]
    },
    "collidable": {
      "type": "boolean"
    },
    "collision_only": {
      "description": "Never rendered, still collides when collidable",
      "type": "boolean"
    },
    "decal": {
      "anyOf": [
        {
          "type": "null"
        },
        {
          "additionalProperties": false,
          "description": "Makes this cube a projected decal volume (projects along local -Y); decals are never traced, rasterized or collided with. null removes it.",
          "properties": {
            "albedo": {
              "type": "boolean"
            },
            "angle_fade": {
              "description": "Full strength up to the first angle (degrees), none at the second",
              "items": {
                "maximum": 180,
                "minimum": 0,
                "type": "number"
              },
              "maxItems": 2,
              "minItems": 2,
              "type": "array"
            },
            "depth_fade": {
              "maximum": 1,
              "minimum": 0,
              "type": "number"
            },
            "layers": {
              "description": "Receiver layer bits affected",
              "maximum": 255,
              "minimum": 0,
              "type": "integer"
            },
            "normal": {
              "type": "boolean"
            },
            "priority": {
              "maximum": 1000,
              "minimum": -1000,
              "type": "integer"
            },
            "roughness": {
              "type": "boolean"
            },
            "uv_rect": {
              "description": "Atlas UV offset XY and size ZW",
              "items": {
                "maximum": 1024,
                "minimum": -1024,
                "type": "number"
              },
              "maxItems": 4,
              "minItems": 4,
              "type": "array"
            }
          },
          "type": "object"
        }
      ]
    },
    "decal_layers": {
      "description": "Decal layer bits this surface receives; 0 receives none",
      "maximum": 255,
      "minimum": 0,
      "type": "integer"
    },
    "draw_base": {
      "description": "With instances, false places the object only at its instances",
      "type": "boolean"
    },
    "dynamic": {
      "type": "boolean"
    },
    "effect": {
      "anyOf": [
        {
          "type": "null"
        },
        {
          "additionalProperties": false,
          "description": "Persistent effect spawned on this entity when the scene plays. template is an id from the scene's effects list. null removes it.",
          "properties": {
            "enabled": {
              "type": "boolean"
            },
            "position": {
              "items": {
                "type": "number"
              },
              "maxItems": 3,
              "minItems": 3,
              "type": "array"
            },
            "rotation": {
              "items": {
                "type": "number"
              },
              "maxItems": 3,
              "minItems": 3,
              "type": "array"
            },
            "scale": {
              "items": {
                "type": "number"
              },
              "maxItems": 3,
              "minItems": 3,
              "type": "array"
            },
            "seed": {
              "maximum": 4294967295,
              "minimum": 0,
              "type": "integer"
            },
            "template": {
              "maximum": 4294967295,
              "minimum": 1,
              "type": "integer"
            }
          },
          "type": "object"
        }
      ]
    },
    "instances": {
      "description": "Additional placements relative to transform, sharing geometry and material",
      "items": {
        "additionalProperties": false,
        "properties": {
          "position": {
            "items": {
              "type": "number"
            },
            "maxItems": 3,
            "minItems": 3,
            "type": "array"
          },
          "rotation": {
            "items": {
              "type": "number"
            },
            "maxItems": 3,
            "minItems": 3,
            "type": "array"
          },
          "roughness_offset": {
            "maximum": 1,
            "minimum": -1,
            "type": "number"
          },
          "scale": {
            "items": {
              "minimum": 0.001,
              "type": "number"
            },
            "maxItems": 3,
            "minItems": 3,
            "type": "array"
          },
          "tint": {
            "items": {
              "maximum": 16,
              "minimum": 0,
              "type": "number"
            },
            "maxItems": 3,
            "minItems": 3,
            "type": "array"
          }
        },
        "type": "object"
      },
      "maxItems": 65536,
      "minItems": 0,
      "type": "array"
    },
    "light": {
      "anyOf": [
        {
          "type": "null"
        },
        {
          "additionalProperties": false,
          "description": "Persistent light at the entity's position/rotation (scale ignored). Spot/rect/disc emit along local -Y. null removes it.",
          "properties": {
            "cast_shadows": {
              "type": "boolean"
            },
            "color": {
              "items": {
                "maximum": 1,
                "minimum": 0,
                "type": "number"
              },
              "maxItems": 3,
              "minItems": 3,
              "type": "array"
            },
            "enabled": {
              "type": "boolean"
            },
            "inner_angle": {
              "maximum": 90,
              "minimum": 0,
              "type": "number"
            },
            "intensity": {
              "description": "Point/spot: radiant intensity. Rect/disc: emitted radiance.",
              "maximum": 100000,
              "minimum": 0,
              "type": "number"
            },
            "kind": {
              "enum": [
                "Point",
                "Spot",
                "Rect",
                "Disc"
              ],
              "type": "string"
            },
            "outer_angle": {
              "maximum": 90,
              "minimum": 0.1,
              "type": "number"
            },
            "radius": {
              "description": "Point/spot soft-shadow source radius; disc radius.",
              "maximum": 100,
              "minimum": 0,
              "type": "number"
            },
            "range": {
              "maximum": 10000,
              "minimum": 0.01,
              "type": "number"
            },
            "size": {
              "description": "Rect width (local X) and height (local Z).",
              "items": {
                "maximum": 1000,
                "minimum": 0.001,
                "type": "number"
              },
              "maxItems": 2,
              "minItems": 2,
              "type": "array"
            },
            "two_sided": {
              "type": "boolean"
            }
          },
          "type": "object"
        }
      ]
    },
    "locked": {
      "description": "Editor-only: viewport clicks and box select skip the entity (the hierarchy and MCP still select it)",
      "type": "boolean"
    },
    "material": {
      "additionalProperties": false,
      "properties": {
        "alpha_cutoff": {
          "maximum": 1,
          "minimum": 0,
          "type": "number"
        },
        "back_face_culling": {
          "description": "Single-sided meshes: Camera culls back faces for camera rays only; AllRays also lets reflection, indirect and shadow rays pass through back faces.",
          "enum": [
            "Camera",
            "AllRays"
          ],
          "type": "string"
        },
        "base_color_texture": {
          "anyOf": [
            {
              "maxLength": 4096,
              "type": "string"
            },
            {
              "type": "null"
            }
          ]
        },
        "color": {
          "items": {
            "maximum": 16,
            "minimum": 0,
            "type": "number"
          },
          "maxItems": 3,
          "minItems": 3,
          "type": "array"
        },
        "double_sided": {
          "type": "boolean"
        },
        "emission": {
          "maximum": 20,
          "minimum": 0,
          "type": "number"
        },
        "emissive_color": {
          "items": {
            "maximum": 20,
            "minimum": 0,
            "type": "number"
          },
          "maxItems": 3,
          "minItems": 3,
          "type": "array"
        },
        "emissive_texture": {
          "anyOf": [
            {
              "maxLength": 4096,
              "type": "string"
            },
            {
              "type": "null"
            }
          ]
        },
        "hero_texture": {
          "description": "One independent hero image per map type, outside the shared arrays",
          "type": "boolean"
        },
        "layers": {
          "anyOf": [
            {
              "type": "null"
            },
            {
              "additionalProperties": false,
              "description": "Up to four materials blended over this one by vertex colour or splat-map weights (meshes only). null removes them.",
              "properties": {
                "blend_depth": {
                  "maximum": 1,
                  "minimum": 0,
                  "type": "number"
                },
                "layers": {
                  "items": {
                    "additionalProperties": false,
                    "properties": {
                      "base_color_texture": {
                        "anyOf": [
                          {
                            "maxLength": 4096,
                            "type": "string"
                          },
                          {
                            "type": "null"
                          }
                        ]
                      },
                      "color": {
                        "items": {
                          "maximum": 16,
                          "minimum": 0,
                          "type": "number"
                        },
                        "maxItems": 3,
                        "minItems": 3,
                        "type": "array"
                      },
                      "height_texture": {
                        "anyOf": [
                          {
                            "maxLength": 4096,
                            "type": "string"
                          },
                          {
                            "type": "null"
                          }
                        ]
                      },
                      "metallic": {
                        "maximum": 1,
                        "minimum": 0,
                        "type": "number"
                      },
                      "metallic_roughness_texture": {
                        "anyOf": [
                          {
                            "maxLength": 4096,
                            "type": "string"
                          },
                          {
                            "type": "null"
                          }
                        ]
                      },
                      "normal_strength": {
                        "maximum": 4,
                        "minimum": 0,
                        "type": "number"
                      },
                      "normal_texture": {
                        "anyOf": [
                          {
                            "maxLength": 4096,
                            "type": "string"
                          },
                          {
                            "type": "null"
                          }
                        ]
                      },
                      "roughness": {
                        "maximum": 1,
                        "minimum": 0.04,
                        "type": "number"
                      },
                      "texture_offset": {
                        "items": {
                          "maximum": 1,
                          "minimum": 0,
                          "type": "number"
                        },
                        "maxItems": 2,
                        "minItems": 2,
                        "type": "array"
                      },
                      "texture_scale": {
                        "maximum": 100,
                        "minimum": 0.001,
                        "type": "number"
                      }
                    },
                    "type": "object"
                  },
                  "maxItems": 4,
                  "minItems": 0,
                  "type": "array"
                },
                "splat_offset": {
                  "items": {
                    "type": "number"
                  },
                  "maxItems": 2,
                  "minItems": 2,
                  "type": "array"
                },
                "splat_scale": {
                  "maximum": 1000,
                  "minimum": 0.001,
                  "type": "number"
                },
                "splat_texture": {
                  "anyOf": [
                    {
                      "maxLength": 4096,
                      "type": "string"
                    },
                    {
                      "type": "null"
                    }
                  ]
                },
                "weights": {
                  "enum": [
                    "vertex_color",
                    "splat"
                  ],
                  "type": "string"
                }
              },
              "type": "object"
            }
          ]
        },
        "metallic": {
          "maximum": 1,
          "minimum": 0,
          "type": "number"
        },
        "metallic_roughness_texture": {
          "anyOf": [
            {
              "maxLength": 4096,
              "type": "string"
            },
            {
              "type": "null"
            }
          ]
        },
        "normal_strength": {
          "maximum": 4,
          "minimum": 0,
          "type": "number"
        },
        "normal_texture": {
          "anyOf": [
            {
              "maxLength": 4096,
              "type": "string"
            },
            {
              "type": "null"
            }
          ]
        },
        "occlusion_strength": {
          "maximum": 1,
          "minimum": 0,
          "type": "number"
        },
        "occlusion_texture": {
          "anyOf": [
            {
              "maxLength": 4096,
              "type": "string"
            },
            {
              "type": "null"
            }
          ]
        },
        "opacity": {
          "maximum": 1,
          "minimum": 0,
          "type": "number"
        },
        "roughness": {
          "maximum": 1,
          "minimum": 0.04,
          "type": "number"
        },
        "shadow_proxy": {
          "description": "Alpha-tested meshes: hardware-RT shadow rays test an opaque cell proxy",
          "type": "boolean"
        },
        "stochastic_opacity": {
          "description": "Blend coverage stochastically instead of a hard cutout",
          "type": "boolean"
        },
        "texture_blend": {
          "type": "boolean"
        },
        "texture_offset": {
          "items": {
            "maximum": 1,
            "minimum": 0,
            "type": "number"
          },
          "maxItems": 2,
          "minItems": 2,
          "type": "array"
        },
        "texture_scale": {
          "maximum": 100,
          "minimum": 0.001,
          "type": "number"
        },
        "texture_variation": {
          "maximum": 1,
          "minimum": 0,
          "type": "number"
        },
        "thin_glass": {
          "anyOf": [
            {
              "type": "null"
            },
            {
              "additionalProperties": false,
              "description": "Thin dielectric sheet (window glass) in path tracing: Fresnel reflection plus tinted straight-through transmission for camera, indirect and shadow rays. Not combinable with water, alpha_cutoff or stochastic_opacity.",
              "properties": {
                "ior": {
                  "description": "Index of refraction for the Fresnel term only (default 1.5)",
                  "maximum": 3,
                  "minimum": 1,
                  "type": "number"
                },
                "tint": {
                  "description": "Linear RGB transmittance per surface crossing (default white)",
                  "items": {
                    "maximum": 1,
                    "minimum": 0,
                    "type": "number"
                  },
                  "maxItems": 3,
                  "minItems": 3,
                  "type": "array"
                },
                "transmission": {
                  "description": "Glass fraction of the surface; the rest is the opaque material (default 1)",
                  "maximum": 1,
                  "minimum": 0,
                  "type": "number"
                }
              },
              "type": "object"
            }
          ]
        },
        "unlit": {
          "type": "boolean"
        },
        "uv_mode": {
          "enum": [
            "auto",
            "box",
            "world",
            "spherical"
          ],
          "type": "string"
        },
        "water": {
          "type": "boolean"
        },
        "water_optics": {
          "additionalProperties": false,
          "properties": {
            "absorption": {
              "items": {
                "maximum": 100,
                "minimum": 0,
                "type": "number"
              },
              "maxItems": 3,
              "minItems": 3,
              "type": "array"
            },
            "bed_color": {
              "items": {
                "maximum": 1,
                "minimum": 0,
                "type": "number"
              },
              "maxItems": 3,
              "minItems": 3,
              "type": "array"
            },
            "depth": {
              "anyOf": [
                {
                  "type": "null"
                },
                {
                  "maximum": 1000,
                  "minimum": 0,
                  "type": "number"
                }
              ]
            },
            "shore_foam": {
              "additionalProperties": false,
              "description": "Foam where the traced bed is shallow (needs traced_depth)",
              "properties": {
                "intensity": {
                  "description": "Foam coverage at the waterline (default 0.8)",
                  "maximum": 1,
                  "minimum": 0,
                  "type": "number"
                },
                "width": {
                  "description": "Bed depth in meters where foam has faded out; 0 disables (default)",
                  "maximum": 100,
                  "minimum": 0,
                  "type": "number"
                }
              },
              "type": "object"
            },
            "trace_range": {
              "description": "Longest traced underwater path in meters (default 12)",
              "maximum": 1000,
              "minimum": 0.1,
              "type": "number"
            },
            "traced_depth": {
              "description": "Path tracing: optical depth from the traced distance to submerged geometry along the refracted view ray; the bed's albedo replaces bed_color. Falls back to depth when nothing is hit within trace_range.",
              "type": "boolean"
            }
          },
          "type": "object"
        }
      },
      "required": [],
      "type": "object"
    },
    "name": {
      "maxLength": 4096,
      "type": "string"
    },
    "parent": {
      "anyOf": [
        {
          "maximum": 4294967295,
          "minimum": 1,
          "type": "integer"
        },
        {
          "type": "null"
        }
      ]
    },
    "ray_visibility": {
      "additionalProperties": false,
      "properties": {
        "primary": {
          "type": "boolean"
        },
        "secondary": {
          "type": "boolean"
        },
        "shadows": {
          "type": "boolean"
        }
      },
      "type": "object"
    },
    "script": {
      "anyOf": [
        {
          "maxLength": 4096,
          "type": "string"
        },
        {
          "type": "null"
        }
      ]
    },
    "transform": {
      "additionalProperties": false,
      "properties": {
        "position": {
          "items": {
            "type": "number"
          },
          "maxItems": 3,
          "minItems": 3,
          "type": "array"
        },
        "rotation": {
          "items": {
            "type": "number"
          },
          "maxItems": 3,
          "minItems": 3,
          "type": "array"
        },
        "scale": {
          "items": {
            "minimum": 0.001,
            "type": "number"
          },
          "maxItems": 3,
          "minItems": 3,
          "type": "array"
        }
      },
      "required": [],
      "type": "object"
    },
    "velocity": {
      "items": {
        "type": "number"
      },
      "maxItems": 3,
      "minItems": 3,
      "type": "array"
    },
    "viewmodel": {
      "description": "Render in the first-person viewmodel pass with the scene's viewmodel projection",
      "type": "boolean"
    },
    "visible": {
      "type": "boolean"
    }
  },
  "generator_inputs": {
    "additionalProperties": false,
    "properties": {
      "source": {
        "description": "Entity copied to every placement",
        "maximum": 4294967295,
        "minimum": 1,
        "type": "integer"
      },
      "surface": {
        "description": "scatter_surface: terrain node, mesh or group to place onto",
        "maximum": 4294967295,
        "minimum": 1,
        "type": "integer"
      }
    },
    "required": [],
    "type": "object"
  },
  "object": {
    "additionalProperties": false,
    "properties": {
      "$use": "entity_fields",
      "kind": {
        "description": "Entity palette preset instead of primitive: lights, audio emitters and effects are Empty entities (not rendered, not colliding) carrying that component; effect uses the first registered template unless effect.template is given. Other fields patch the preset.",
        "enum": [
          "cube",
          "sphere",
          "empty",
          "point_light",
          "spot_light",
          "rect_light",
          "disc_light",
          "audio_emitter",
          "effect"
        ],
        "type": "string"
      },
      "primitive": {
        "enum": [
          "Cube",
          "Sphere",
          "Empty"
        ],
        "type": "string"
      }
    },
    "type": "object"
  },
  "patch": {
    "additionalProperties": false,
    "properties": {
      "$use": "entity_fields",
      "generator": {
        "additionalProperties": false,
        "description": "Recipe of a generator node. Changing params, seed or inputs regenerates the node in the same transaction; hand edits of its outputs are kept as overrides. `frozen` keeps the recipe but stops regeneration.",
        "properties": {
          "frozen": {
            "type": "boolean"
          },
          "inputs": {
            "$use": "generator_inputs"
          },
          "params": {
            "additionalProperties": true,
            "description": "Op parameters, validated by the op's ParamSpec (see zerel_generator_list for each op's schema). Omitted ones keep their value (defaults on create).",
            "type": "object"
          },
          "seed": {
            "minimum": 0,
            "type": "integer"
          }
        },
        "required": [],
        "type": "object"
      }
    },
    "required": [],
    "type": "object"
  },
  "scene_patch": {
    "additionalProperties": false,
    "properties": {
      "atmosphere": {
        "additionalProperties": false,
        "properties": {
          "fog": {
            "additionalProperties": false,
            "properties": {
              "color": {
                "items": {
                  "maximum": 64,
                  "minimum": 0,
                  "type": "number"
                },
                "maxItems": 3,
                "minItems": 3,
                "type": "array"
              },
              "density": {
                "maximum": 10,
                "minimum": 0,
                "type": "number"
              },
              "height": {
                "maximum": 100000,
                "minimum": -100000,
                "type": "number"
              },
              "height_falloff": {
                "maximum": 10,
                "minimum": 0,
                "type": "number"
              },
              "max_opacity": {
                "maximum": 1,
                "minimum": 0,
                "type": "number"
              },
              "sky": {
                "maximum": 1,
                "minimum": 0,
                "type": "number"
              },
              "start": {
                "maximum": 100000,
                "minimum": 0,
                "type": "number"
              },
              "sun_scatter": {
                "maximum": 100,
                "minimum": 0,
                "type": "number"
              },
              "sun_scatter_exponent": {
                "maximum": 1000,
                "minimum": 1,
                "type": "number"
              }
            },
            "required": [],
            "type": "object"
          },
          "sky": {
            "additionalProperties": false,
            "properties": {
              "backdrop": {
                "anyOf": [
                  {
                    "maxLength": 4096,
                    "type": "string"
                  },
                  {
                    "type": "null"
                  }
                ],
                "description": "Project-relative equirectangular image with alpha composited over the sky and sun disc."
              },
              "backdrop_intensity": {
                "maximum": 64,
                "minimum": 0,
                "type": "number"
              },
              "backdrop_rotation": {
                "maximum": 3600,
                "minimum": -3600,
                "type": "number"
              },
              "ground": {
                "items": {
                  "maximum": 64,
                  "minimum": 0,
                  "type": "number"
                },
                "maxItems": 3,
                "minItems": 3,
                "type": "array"
              },
              "hdri": {
                "anyOf": [
                  {
                    "maxLength": 4096,
                    "type": "string"
                  },
                  {
                    "type": "null"
                  }
                ]
              },
              "hdri_rotation": {
                "maximum": 3600,
                "minimum": -3600,
                "type": "number"
              },
              "horizon": {
                "items": {
                  "maximum": 64,
                  "minimum": 0,
                  "type": "number"
                },
                "maxItems": 3,
                "minItems": 3,
                "type": "array"
              },
              "intensity": {
                "maximum": 64,
                "minimum": 0,
                "type": "number"
              },
              "sun_disc_intensity": {
                "maximum": 1000,
                "minimum": 0,
                "type": "number"
              },
              "sun_disc_sharpness": {
                "maximum": 100000,
                "minimum": 1,
                "type": "number"
              },
              "zenith": {
                "items": {
                  "maximum": 64,
                  "minimum": 0,
                  "type": "number"
                },
                "maxItems": 3,
                "minItems": 3,
                "type": "array"
              }
            },
            "required": [],
            "type": "object"
          },
          "sun_color": {
            "items": {
              "maximum": 16,
              "minimum": 0,
              "type": "number"
            },
            "maxItems": 3,
            "minItems": 3,
            "type": "array"
          }
        },
        "required": [],
        "type": "object"
      },
      "effects": {
        "description": "Registered effect templates (the whole list is replaced); entity effect.template ids refer to these. zerel_effect_register adds one.",
        "items": {
          "additionalProperties": false,
          "properties": {
            "id": {
              "maximum": 4294967295,
              "minimum": 1,
              "type": "integer"
            },
            "path": {
              "description": "Project-relative .zerelfx",
              "maxLength": 4096,
              "type": "string"
            }
          },
          "type": "object"
        },
        "maxItems": 256,
        "type": "array"
      },
      "exposure": {
        "maximum": 10,
        "minimum": 0.01,
        "type": "number"
      },
      "ground": {
        "additionalProperties": false,
        "properties": {
          "enabled": {
            "type": "boolean"
          },
          "height": {
            "maximum": 100000,
            "minimum": -100000,
            "type": "number"
          }
        },
        "required": [],
        "type": "object"
      },
      "lighting": {
        "additionalProperties": false,
        "description": "Path-traced light sampling. Authored entity lights are always sampled.",
        "properties": {
          "candidates": {
            "description": "Light-list draws resampled per vertex.",
            "maximum": 8,
            "minimum": 1,
            "type": "integer"
          },
          "emissive_sampling": {
            "description": "Sample emissive surfaces as lights (bounces still find them when off).",
            "type": "boolean"
          },
          "max_bounces": {
            "description": "Path vertices per sample including the primary hit (default 4).",
            "maximum": 8,
            "minimum": 1,
            "type": "integer"
          },
          "sampled_bounces": {
            "description": "Path vertices that sample lights, from the primary hit; one shadow ray each.",
            "maximum": 4,
            "minimum": 0,
            "type": "integer"
          },
          "selection": {
            "description": "How lights are picked: one global table weighted by power (default), or a spatial light tree weighted by each light's estimated contribution at the shading point (much less noise with many local lights, about 0.7 ms more at 4K).",
            "enum": [
              "power",
              "tree"
            ],
            "type": "string"
          },
          "trace_distance": {
            "description": "Longest camera, reflection, indirect and shadow ray in meters, also the raster far plane; geometry beyond it is sky (default 1000).",
            "maximum": 100000,
            "minimum": 10,
            "type": "number"
          }
        },
        "type": "object"
      },
      "name": {
        "maxLength": 4096,
        "type": "string"
      },
      "player_spawn": {
        "anyOf": [
          {
            "additionalProperties": false,
            "properties": {
              "pitch": {
                "maximum": 1.45,
                "minimum": -1.45,
                "type": "number"
              },
              "position": {
                "items": {
                  "type": "number"
                },
                "maxItems": 3,
                "minItems": 3,
                "type": "array"
              },
              "yaw": {
                "type": "number"
              }
            },
            "required": [
              "position",
              "yaw",
              "pitch"
            ],
            "type": "object"
          },
          {
            "type": "null"
          }
        ]
      },
      "post": {
        "additionalProperties": false,
        "properties": {
          "auto_exposure": {
            "additionalProperties": false,
            "properties": {
              "compensation": {
                "maximum": 10,
                "minimum": -10,
                "type": "number"
              },
              "enabled": {
                "type": "boolean"
              },
              "max_ev": {
                "maximum": 16,
                "minimum": -16,
                "type": "number"
              },
              "min_ev": {
                "maximum": 16,
                "minimum": -16,
                "type": "number"
              },
              "speed_down": {
                "maximum": 100,
                "minimum": 0.01,
                "type": "number"
              },
              "speed_up": {
                "maximum": 100,
                "minimum": 0.01,
                "type": "number"
              }
            },
            "required": [],
            "type": "object"
          },
          "bloom": {
            "additionalProperties": false,
            "properties": {
              "intensity": {
                "maximum": 10,
                "minimum": 0,
                "type": "number"
              },
              "knee": {
                "maximum": 1,
                "minimum": 0,
                "type": "number"
              },
              "radius": {
                "maximum": 1,
                "minimum": 0,
                "type": "number"
              },
              "threshold": {
                "maximum": 100,
                "minimum": 0,
                "type": "number"
              }
            },
            "required": [],
            "type": "object"
          },
          "grading": {
            "additionalProperties": false,
            "properties": {
              "contrast": {
                "maximum": 4,
                "minimum": 0,
                "type": "number"
              },
              "gain": {
                "items": {
                  "maximum": 4,
                  "minimum": 0,
                  "type": "number"
                },
                "maxItems": 3,
                "minItems": 3,
                "type": "array"
              },
              "gamma": {
                "items": {
                  "maximum": 10,
                  "minimum": 0.1,
                  "type": "number"
                },
                "maxItems": 3,
                "minItems": 3,
                "type": "array"
              },
              "lift": {
                "items": {
                  "maximum": 1,
                  "minimum": -1,
                  "type": "number"
                },
                "maxItems": 3,
                "minItems": 3,
                "type": "array"
              },
              "saturation": {
                "maximum": 4,
                "minimum": 0,
                "type": "number"
              },
              "temperature": {
                "maximum": 1,
                "minimum": -1,
                "type": "number"
              },
              "tint": {
                "maximum": 1,
                "minimum": -1,
                "type": "number"
              }
            },
            "required": [],
            "type": "object"
          },
          "tonemapper": {
            "enum": [
              "aces",
              "neutral",
              "agx",
              "reinhard",
              "none"
            ],
            "type": "string"
          },
          "vignette": {
            "additionalProperties": false,
            "properties": {
              "color": {
                "items": {
                  "maximum": 1,
                  "minimum": 0,
                  "type": "number"
                },
                "maxItems": 3,
                "minItems": 3,
                "type": "array"
              },
              "intensity": {
                "maximum": 1,
                "minimum": 0,
                "type": "number"
              },
              "radius": {
                "maximum": 2,
                "minimum": 0,
                "type": "number"
              },
              "smoothness": {
                "maximum": 2,
                "minimum": 0.001,
                "type": "number"
              }
            },
            "required": [],
            "type": "object"
          }
        },
        "required": [],
        "type": "object"
      },
      "sun_direction": {
        "items": {
          "type": "number"
        },
        "maxItems": 3,
        "minItems": 3,
        "type": "array"
      },
      "sun_intensity": {
        "maximum": 20,
        "minimum": 0,
        "type": "number"
      },
      "viewmodel": {
        "additionalProperties": false,
        "description": "First-person viewmodel projection",
        "properties": {
          "far": {
            "maximum": 1000,
            "minimum": 0.001,
            "type": "number"
          },
          "fov_degrees": {
            "description": "0 inherits the main camera FOV, else 1..179",
            "maximum": 179,
            "minimum": 0,
            "type": "number"
          },
          "near": {
            "maximum": 1000,
            "minimum": 0.001,
            "type": "number"
          }
        },
        "type": "object"
      }
    },
    "required": [],
    "type": "object"
  }
}
)json";
    // The view points into a string literal, which lives as long as the program, so callers may
    // keep it or slices of it without copying. Being constexpr, the pointer and length are fixed
    // at compile time, so a call during another file's static initialisation also gets the full
    // text. The text starts directly with the opening brace and ends with a newline after the
    // closing one.
    return kText;
}

}  // namespace zerel
