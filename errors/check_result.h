#pragma once
// CheckResult: the one place where a component turns an error code into an
// exception. Codes >= 0 pass; while the component is being loaded from its
// stored settings every code passes, so a failing setting does not stop the
// window from being created. Otherwise a negative code raises:
//
//   - a code with a class of its own (the tables in check_result.cpp): that
//     class, created from the code (message = the code's text);
//   - -8: EOutOfMemory; -162 to -2: EInOutError with the code's text and the
//     positive number as its ErrorCode;
//   - any other code: EAPDException "Vode exception" with ErrorCode 0.

#include <cstdint>

#include "platform/component.h"

namespace vk {

std::int32_t CheckResult(const TComponent& component, std::int32_t code);

// Raises what CheckResult raises for a negative code, loading or not.
[[noreturn]] void RaiseForCode(std::int32_t code);

}  // namespace vk
