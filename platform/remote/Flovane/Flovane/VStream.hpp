#pragma once
// Streams of the framework: here only what their users catch.
#include <qtarn/Export.hpp>

#include <string>

namespace Wizt {

class QTARN_API VStream {
public:
    // A failed stream connection: what went wrong and the stream's error code. Thrown by value.
    class QTARN_API Error {
    public:
        Error(const std::string& message, int code);
        virtual ~Error();

        const std::string& message() const noexcept { return message_; }
        int code() const noexcept { return code_; }

    private:
        std::string message_;
        int code_;
    };
};

} // namespace Wizt
