#pragma once
// The answer of an update-script hook: a handled flag and a value. Without a value the
// caller applies its own built-in rule.
#include <QPair>

#include <utility>

template <typename T>
class COptional {
public:
    COptional() : m_value(false, T()) {}
    COptional(T value) : m_value(true, std::move(value)) {}
    COptional(const COptional &) = default;
    COptional(COptional &&) = default;
    COptional &operator=(const COptional &) = default;
    COptional &operator=(COptional &&) = default;

    // Tests whether the hook answered, not the answer itself (matters for COptional<bool>).
    explicit operator bool() const { return m_value.first; }
    bool hasValue() const { return m_value.first; }
    const T &value() const { return m_value.second; }

private:
    QPair<bool, T> m_value;
};
