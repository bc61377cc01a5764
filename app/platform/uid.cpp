#include "platform/uid.h"

#include "platform/crypto.h"

namespace kp {
std::string uid() { return crypto::hex(crypto::randomBytes(16)); }
}  // namespace kp
