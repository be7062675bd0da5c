#include "ErrorDisplay.h"

#include <new>
#include <stdexcept>

namespace dravik {

namespace {
constexpr const char* kOutOfMemory = "Zu wenig Arbeitsspeicher";
} // namespace

std::string errorDisplayText(std::string_view message)
{
    // In UTF-8 every byte of a character beyond ASCII is above the full stop, so the last byte decides.
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

std::string exceptionMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        // Not one of ours: an error box without text.
        return {};
    }
}

MessageBoxRequest errorDisplayRequest(std::string_view message)
{
    return {false, errorDisplayText(message), kApplicationTitle, MessageIcon::Stop};
}

} // namespace dravik
