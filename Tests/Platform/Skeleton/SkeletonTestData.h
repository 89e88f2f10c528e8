// A small skeleton for the tests: root, arm (child of root at y 10) and hand
// (child of arm at x 5), with "wave" (rotate the arm, linear then stepped;
// an event "hit" at 0.25), "walk" (translate the root) and "grow" (scale).
#pragma once

inline constexpr const char* kTestSkeleton = R"({
  "bones": [
    {"name": "root"},
    {"name": "arm", "parent": "root", "y": 10},
    {"name": "hand", "parent": "arm", "x": 5, "scaleX": 2}
  ],
  "slots": [{"name": "arm", "bone": "arm", "attachment": "arm"}],
  "attachments": {"arm": {"image": "Textures/arm", "width": 10, "height": 4}},
  "animations": {
    "wave": {
      "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.5, "angle": 90, "curve": "stepped"},
                                   {"time": 1, "angle": 0}]}},
      "events": [{"time": 0.25, "name": "hit", "int": 3}]
    },
    "walk": {"bones": {"root": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 4, "y": 0}]}}},
    "grow": {"bones": {"hand": {"scale": [{"time": 0, "x": 1, "y": 1}, {"time": 2, "x": 3, "y": 1}]}}}
  }
})";
