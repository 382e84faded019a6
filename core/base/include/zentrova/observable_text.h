#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// A text whose observers are told of every change of value (the import progress message).
class ObservableText {
public:
    explicit ObservableText(std::string initial) : _value(std::move(initial)) {}
    const std::string& value() const { return _value; }
    // Observers are told only when the text differs from the current value.
    void set(std::string_view text) {
        if (text == _value) return;
        _value = std::string(text);
        for (const auto& observer : _observers) observer(_value);
    }
    void observe(std::function<void(const std::string&)> observer) {
        _observers.push_back(std::move(observer));
    }

private:
    std::string _value;
    std::vector<std::function<void(const std::string&)>> _observers;
};

}  // namespace zentrova
