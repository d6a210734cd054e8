#pragma once
// Text alignment codes. Any value other than the named ones acts as the centre (0).
#include <cstdint>

namespace algn {

// Horizontal.
enum Allign : int32_t { AllignLeft = -1, AllignCenter = 0, AllignRight = 1 };

// Vertical. Around an anchor point Top puts the text above the anchor and Bottom below it;
// inside a box they mean the box's top and bottom edge.
enum AllignV : int32_t { AllignTop = -1, AllignMiddle = 0, AllignBottom = 1 };

}  // namespace algn
