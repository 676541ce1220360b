// Reading a scenario from JSON: the JSON becomes a TOML document, which the TOML
// reader checks as it checks a file.
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keys.h"
#include "toml_document.h"

namespace tovrik::scenario {
namespace {

// Deeper than this a JSON scenario is refused: a scenario file nests four levels at
// most (table, array of overrides, override, value).
constexpr int maksJsonDybde = 8;

// Builds the TOML document of a JSON scenario, so that one reader checks both forms.
// JSON null has no TOML form, and nesting is bounded: both become errors.
class JsonConverter {
  public:
    explicit JsonConverter(std::string_view source) : source_(source) {}

    toml::table convert(const nlohmann::json& top)
    {
        toml::table document;
        if (!top.is_object()) {
            error("", fmt::format("a scenario in JSON is an object with the tables tunnel, produkt, motstand and "
                                  "hastighet, not {}", jsonTypeName(top)));
            return document;
        }
        convertObject(top, "", 1, document);
        return document;
    }

    std::vector<Message> take() { return std::move(errors_); }
    bool tooDeep() const { return tooDeep_; }

  private:
    static std::string_view jsonTypeName(const nlohmann::json& v)
    {
        switch (v.type()) {
        case nlohmann::json::value_t::object: return "an object";
        case nlohmann::json::value_t::array: return "an array";
        case nlohmann::json::value_t::string: return "a string";
        case nlohmann::json::value_t::boolean: return "a boolean";
        case nlohmann::json::value_t::null: return "null";
        default: return "a number";
        }
    }

    void error(std::string key, std::string text)
    {
        errors_.push_back({Message::Severity::error, std::string(source_), 0, 0, std::move(key), std::move(text)});
    }

    void convertObject(const nlohmann::json& object, const std::string& path, int depth, toml::table& into)
    {
        // Named, not a structured binding: clang 14 cannot capture a binding in a lambda.
        for (const auto& item : object.items()) {
            const std::string& key = item.key();
            const std::string inner = path.empty() ? key : fmt::format("{}.{}", path, key);
            convertValue(item.value(), inner, depth + 1,
                         [&into, &key](auto&& node) { into.insert(key, std::move(node)); });
        }
    }

    void convertArray(const nlohmann::json& items, const std::string& path, int depth, toml::array& into)
    {
        std::size_t n = 0;
        for (const nlohmann::json& item : items) {
            convertValue(item, fmt::format("{}[{}]", path, n++), depth + 1,
                         [&into](auto&& node) { into.push_back(std::move(node)); });
        }
    }

    // Hands the TOML form of `value` to `put`; nested values go through convertObject
    // and convertArray, so that `put` is one of their two kinds.
    template <typename Put>
    void convertValue(const nlohmann::json& value, const std::string& path, int depth, Put put)
    {
        using Type = nlohmann::json::value_t;
        if (depth > maksJsonDybde && (value.is_object() || value.is_array())) {
            error(path, fmt::format("nests deeper than {} levels; a scenario nests 4 at most", maksJsonDybde));
            tooDeep_ = true;
            return;
        }
        switch (value.type()) {
        case Type::object: {
            toml::table table;
            convertObject(value, path, depth, table);
            put(std::move(table));
            break;
        }
        case Type::array: {
            toml::array array;
            convertArray(value, path, depth, array);
            put(std::move(array));
            break;
        }
        case Type::string: put(value.get<std::string>()); break;
        case Type::boolean: put(value.get<bool>()); break;
        case Type::number_integer: put(value.get<std::int64_t>()); break;
        case Type::number_unsigned: {
            // Above the largest signed 64-bit integer a whole number can only be a double.
            const std::uint64_t v = value.get<std::uint64_t>();
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                put(static_cast<std::int64_t>(v));
            } else {
                put(static_cast<double>(v));
            }
            break;
        }
        case Type::number_float: put(value.get<double>()); break;
        default: error(path, "must have a value, not null"); break;
        }
    }

    std::string_view source_;
    std::vector<Message> errors_;
    bool tooDeep_ = false;
};

} // namespace

using namespace detail;

ParsedScenario scenarioFromJson(const nlohmann::json& value, std::string_view source)
{
    try {
        JsonConverter converter(source);
        toml::table document = converter.convert(value);
        std::vector<Message> errors = converter.take();
        // What nests too deep was left out of the document: reading the rest would
        // only add that the shortened values have the wrong type.
        if (converter.tooDeep()) {
            ParsedScenario failed;
            failed.source.file = source;
            failed.messages = std::move(errors);
            return failed;
        }
        return readDocument(document, source, std::move(errors));
    } catch (const std::exception& e) {
        return unreadable(source, fmt::format("the scenario cannot be read: {}", e.what()));
    }
}

ParsedScenario parseScenarioJson(std::string_view text, std::string_view source)
{
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // The library's text after its "[json.exception.parse_error.101] " tag.
        const std::string what = e.what();
        const std::size_t tag = what.find("] ");
        return unreadable(source,
                          fmt::format("the JSON does not parse: {}", tag == std::string::npos ? what : what.substr(tag + 2)));
    }
    return scenarioFromJson(value, source);
}

} // namespace tovrik::scenario
