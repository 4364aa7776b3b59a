#pragma once

#include "shared/utf8.hpp"

namespace shared::java::detail {

using shared::decode_utf8_lossy;

}  // namespace shared::java::detail
