#pragma once

// How the core reports failure. Two ways, no third:
//
//  - What the caller cannot go on from is thrown: DbError for the database, std::system_error and
//    the standard exceptions for faults of the program or the machine. The window or command
//    catches them at its edge and shows their text.
//  - An expected failure (a request that got no reply, a file that could not be written, a value
//    that does not read) is returned: Result<T> holds the value or the failure's text, Status
//    (Result<void>) only the text. Both are [[nodiscard]], as are the outcome structs that report
//    richer endings (they hold `ok` or an outcome enum and the message to show).
//
// A failure never travels inside an ordinary value: no empty text meaning success, no error text
// inside a reply. The failure text is the one shown to the user (it may begin with "网络错误:"),
// so screens and packages read the same whichever layer formed it.

#include <optional>
#include <string>
#include <utility>

namespace quorlin {

// The failure's text, as Result's other constructor: `return Failure{"..."};`.
struct Failure {
    std::string text;
};

template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_error(std::move(failure.text)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const& { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    // The value, or `fallback` after a failure.
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    // The failure's text; empty when ok().
    const std::string& error() const { return m_error; }

  private:
    std::optional<T> m_value;
    std::string m_error;
};

template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : m_error(std::move(failure.text)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error; }

  private:
    std::string m_error;
    bool m_failed = false;
};

using Status = Result<void>;

} // namespace quorlin
