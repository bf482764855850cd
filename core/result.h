// Errors as values: `Error` carries a message and a chain of causes, `Result<T>`
// holds either a value or an Error. Context is added on the way up
// (`.context("Reading x")`), so the outermost message says what was being done.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace zerel {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    // Causes from the nearest to the root.
    const std::vector<std::string>& causes() const { return causes_; }

    // A new error whose message is `context` and whose first cause is this one.
    Error context(std::string context) const&;
    Error context(std::string context) &&;

    // Message followed by ": cause" for every cause.
    std::string one_line() const;
    // The command-line report: "Error: ...", then a "Caused by:" block.
    std::string report() const;

    bool operator==(const Error&) const = default;

private:
    std::string message_;
    std::vector<std::string> causes_;
};

template <typename... Args>
Error make_error(fmt::format_string<Args...> format, Args&&... args) {
    return Error(fmt::format(format, std::forward<Args>(args)...));
}

template <typename T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
    template <typename U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                 !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
    Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const& { assert(!ok()); return std::get<1>(state_); }
    Error&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

    Result context(std::string context) && {
        if (ok()) return std::move(*this);
        return std::move(*this).error().context(std::move(context));
    }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    void value() const { assert(ok()); }

    const Error& error() const& { assert(!ok()); return *error_; }
    Error&& error() && { assert(!ok()); return std::move(*error_); }

    Result context(std::string context) && {
        if (ok()) return {};
        return std::move(*error_).context(std::move(context));
    }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

}  // namespace zerel

// Evaluates a Result expression; on error returns the error from the enclosing
// function, otherwise yields the value (nothing for Result<void>).
// Use it as a statement or a plain initialiser, never inside the braces or
// arguments of an object under construction: leaving a statement expression
// there skips the destructors of the parts already built.
#define ZEREL_TRY(...)                                       \
    ({                                                       \
        auto zerel_try_result_ = (__VA_ARGS__);              \
        if (!zerel_try_result_.ok())                         \
            return std::move(zerel_try_result_).error();     \
        std::move(zerel_try_result_).value();                \
    })

// As ZEREL_TRY, adding a context message to the error first.
#define ZEREL_TRY_CONTEXT(context_text, ...)                                        \
    ({                                                                               \
        auto zerel_try_result_ = (__VA_ARGS__);                                      \
        if (!zerel_try_result_.ok())                                                 \
            return std::move(zerel_try_result_).error().context(context_text);       \
        std::move(zerel_try_result_).value();                                        \
    })
