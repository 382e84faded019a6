#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova {

// A value on the calendar channel: none, text, 64-bit float, flag, list, or map with text keys. Values
// cross the channel by copy, so each side owns what it receives. Maps keep their entries in insertion
// order: the host fills an occurrence's map in a fixed key order and the workspace learns new fields in
// that order.
class ChannelValue {
public:
    enum class Kind { None, Text, Number, Flag, List, Map };
    using List = std::vector<ChannelValue>;
    using Map = std::vector<std::pair<std::string, ChannelValue>>;

    ChannelValue() = default;
    static ChannelValue text(std::string text);
    static ChannelValue number(double number);
    static ChannelValue flag(bool on);
    static ChannelValue list(List items = {});
    static ChannelValue map(Map entries = {});
    // A list of texts, the shape of "attendee".
    static ChannelValue textList(const std::vector<std::string>& items);

    Kind kind() const { return _kind; }
    bool isNone() const { return _kind == Kind::None; }
    bool isText() const { return _kind == Kind::Text; }
    bool isNumber() const { return _kind == Kind::Number; }
    bool isFlag() const { return _kind == Kind::Flag; }
    bool isList() const { return _kind == Kind::List; }
    bool isMap() const { return _kind == Kind::Map; }

    // Each accessor gives an empty or zero value for a value of another kind.
    const std::string& asText() const { return _text; }
    double asNumber() const { return _number; }
    bool asFlag() const { return _flag; }
    const List& asList() const { return _list; }
    const Map& asMap() const { return _map; }
    // Moves the items out of a list value (an empty list for another kind).
    List takeList() { return std::move(_list); }

    // Map access: the value under `key`, or nullptr (also when this is not a map).
    const ChannelValue* find(std::string_view key) const;
    // Replaces the value under `key` in place, or appends the entry; turns a none value into a map first.
    void set(std::string_view key, ChannelValue value);
    // List access: appends; turns a none value into a list first.
    void push(ChannelValue item);

    // How a value is named in messages: "text", "number", "flag", "list", "map" or "null".
    static std::string_view kindName(Kind kind);
    // A readable form for logs and tests: texts quoted, lists in [], maps in {}.
    std::string debugText() const;

    friend bool operator==(const ChannelValue& a, const ChannelValue& b);

private:
    Kind _kind = Kind::None;
    std::string _text;
    double _number = 0;
    bool _flag = false;
    List _list;
    Map _map;
};

// The shortest decimal text that reads back as the same 64-bit float, with at least one digit after the
// point ("2.5", "1.0", "1e+16"): how numbers appear in log lines and colour texts.
std::string shortestDecimal(double number);

}  // namespace zentrova
