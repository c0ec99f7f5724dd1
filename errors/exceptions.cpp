/*
 * Constructors of the tree's root: a code sets ErrorCode and also picks the message through
 * ErrorText.
 */
#include "errors/exceptions.h"

#include "errors/error_text.h"

namespace vk {

EAPDException::EAPDException(FromCode from)
    : Exception(ErrorText(from.code)), error_code_(from.code) {}

EAPDException::EAPDException(FromText from) : Exception(std::move(from.text)), error_code_(0) {}

}  // namespace vk
