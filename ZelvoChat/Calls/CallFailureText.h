#pragma once

#include <QString>

#include <exception>

namespace zelvo {

// The French text a user reads for a failure of a call request: the call and messaging errors'
// own descriptions, the relay's silence, else the invalid-answer text; never an English message.
QString descriptionOf(std::exception_ptr failure);

} // namespace zelvo
