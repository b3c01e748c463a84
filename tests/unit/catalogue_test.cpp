// The tool catalogue as the client receives it.

#include "mcp/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace json = harlox::json;
namespace mcp = harlox::mcp;

namespace {

// Searches by name and returns a reference into the given array, so the array must outlive the
// result. An unknown name records a failure and yields an empty object instead of ending the test
// here.
const json::object& definition(const json::array& tools, std::string_view name) {
    for (const auto& t : tools) {
        if (t.at("name").get_string() == name) return t.get_object();
    }
    ADD_FAILURE() << "no definition " << name;
    // Static, because the reference returned must stay valid after the function ends.
    static const json::object empty;
    return empty;
}

TEST(Catalogue, WrittenFormHasTheFixedLengthAndIsRebuiltIdentically) {
    const std::string text = json::to_compact(mcp::tool_definitions());
    // Pins the total length, so any change to a name, description or schema shows up here and this
    // number has to change with it.
    EXPECT_EQ(text.size(), 4479u);
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.back(), ']');
    // Builds the catalogue a second time: the output must not depend on an earlier call.
    EXPECT_EQ(json::to_compact(mcp::tool_definitions()), text);
}

TEST(Catalogue, ExampleDefinitionsMatchByteForByte) {
    const json::array tools = mcp::tool_definitions();
    EXPECT_EQ(
        json::to_compact(tools.at(0)),
        R"({"description":"Navigate the remote browser to a URL.","inputSchema":{"properties":{"url":{"description":"The URL to navigate to","type":"string"}},"required":["url"],"type":"object"},"name":"harlox_navigate"})");
    // A tool without arguments writes "properties" as an empty object and leaves "required" out.
    EXPECT_EQ(
        json::to_compact(definition(tools, "harlox_get_url")),
        R"({"description":"Get the current page URL.","inputSchema":{"properties":{},"type":"object"},"name":"harlox_get_url"})");
    EXPECT_EQ(json::to_compact(tools).compare(0, 2, "[{"), 0);
}

TEST(Catalogue, SeventeenToolsInTheDispatchOrder) {
    const json::array tools = mcp::tool_definitions();
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(tools.size(), mcp::tools().size());
    ASSERT_EQ(tools.size(), 17u);
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const json::object& t = tools[i].get_object();
        // Together with the three members looked up below, a size of 3 leaves no room for an extra
        // one.
        EXPECT_EQ(t.size(), 3u) << i;
        EXPECT_TRUE(t.contains("description") && t.contains("inputSchema")) << i;
        EXPECT_EQ(t.at("name").get_string(), mcp::tools()[i].name) << i;
        const std::string_view description = t.at("description").get_string();
        // Tool descriptions are sentences and end with a full stop; the descriptions of arguments,
        // checked further down, must not.
        EXPECT_EQ(description.back(), '.') << description;
        const json::object& schema = t.at("inputSchema").get_object();
        EXPECT_EQ(schema.at("type").get_string(), "object");
        // No other schema keyword is accepted at the top level. Keywords such as "enum" or
        // "default" belong to the single arguments and are not checked here.
        for (const auto& kv : schema) {
            EXPECT_TRUE(kv.key() == "type" || kv.key() == "properties" || kv.key() == "required") << kv.key();
        }
        for (const auto& arg : schema.at("properties").get_object()) {
            const std::string_view arg_description = arg.value().at("description").get_string();
            EXPECT_NE(arg_description.back(), '.') << arg.key();
        }
    }
}

TEST(Catalogue, RequiredArgumentsAreSingleNamesOrAbsent) {
    const json::array tools = mcp::tool_definitions();
    // Pairs of a tool and its required argument. As both sides are sets, the order of the tools
    // does not matter here.
    const std::set<std::pair<std::string, std::string>> expected = {
        {"harlox_navigate", "url"},           {"harlox_type", "text"},
        {"harlox_evaluate", "expression"},    {"harlox_send_cdp", "method"},
        {"harlox_select_option", "selector"}, {"harlox_press_key", "key"},
    };
    std::set<std::pair<std::string, std::string>> found;
    for (const auto& t : tools) {
        const json::object& schema = t.at("inputSchema").get_object();
        // Null when the schema has no "required" member, which is how a tool with only optional
        // arguments is written.
        const auto* required = schema.if_contains("required");
        if (!required) continue;
        const json::array& names = required->get_array();
        // Guards the access to names[0] and rules out an empty list: a tool that requires nothing
        // must omit the member.
        ASSERT_EQ(names.size(), 1u) << t.at("name").get_string();
        const std::string name(names[0].get_string());
        // A required name must also be declared as a property, or a client would be asked for an
        // argument the schema does not describe.
        EXPECT_TRUE(schema.at("properties").get_object().contains(name));
        found.emplace(std::string(t.at("name").get_string()), name);
    }
    // Equality works both ways: it catches a tool that lost its required argument and one that
    // gained it.
    EXPECT_EQ(found, expected);
}

TEST(Catalogue, ToolsWithoutArgumentsHaveAnEmptyPropertiesObject) {
    const json::array tools = mcp::tool_definitions();
    for (const char* name : {"harlox_extract_content", "harlox_get_url", "harlox_go_back", "harlox_go_forward",
                             "harlox_get_title", "harlox_disconnect"}) {
        const json::object& schema = definition(tools, name).at("inputSchema").get_object();
        EXPECT_TRUE(schema.at("properties").get_object().empty()) << name;
        EXPECT_FALSE(schema.contains("required")) << name;
    }
}

TEST(Catalogue, MembersComeOutByKey) {
    const json::array tools = mcp::tool_definitions();
    // Gives the compact text of one tool's input schema, so the comparisons below cover the order
    // of members as well as their values.
    const auto schema_of = [&](std::string_view tool) {
        return json::to_compact(definition(tools, tool).at("inputSchema"));
    };
    // Keys are in alphabetical order at each level: "default" comes before "description", and
    // "properties" before "type".
    EXPECT_EQ(
        schema_of("harlox_screenshot"),
        R"j({"properties":{"format":{"default":"png","description":"Image format","enum":["png","jpeg"],"type":"string"},"quality":{"description":"JPEG quality (1-100), ignored for PNG","type":"integer"}},"type":"object"})j");
    // The raw string needs its own delimiter, because the description of "key" ends in a
    // parenthesis followed by a quote, which would close a plain raw string early.
    EXPECT_EQ(
        schema_of("harlox_press_key"),
        R"j({"properties":{"key":{"description":"Key to press (e.g. Enter, Tab, Escape, ArrowDown, a, 1)","type":"string"},"modifiers":{"description":"Modifier keys to hold","items":{"enum":["Shift","Control","Alt","Meta"],"type":"string"},"type":"array"}},"required":["key"],"type":"object"})j");
    EXPECT_EQ(
        schema_of("harlox_scroll"),
        R"j({"properties":{"selector":{"description":"CSS selector to scroll into view (overrides x/y)","type":"string"},"x":{"description":"Horizontal scroll delta in pixels (default 0)","type":"number"},"y":{"description":"Vertical scroll delta in pixels (positive = down, negative = up). Default 500","type":"number"}},"type":"object"})j");
    EXPECT_EQ(
        schema_of("harlox_select_option"),
        R"j({"properties":{"label":{"description":"Option visible text to select (alternative to value)","type":"string"},"selector":{"description":"CSS selector of the <select> element","type":"string"},"value":{"description":"Option value attribute to select","type":"string"}},"required":["selector"],"type":"object"})j");
    // The arguments are sorted too: "delay_ms", "selector", "timeout_ms".
    EXPECT_EQ(
        schema_of("harlox_wait"),
        R"j({"properties":{"delay_ms":{"description":"Fixed delay in milliseconds (used if no selector given)","type":"integer"},"selector":{"description":"CSS selector to wait for","type":"string"},"timeout_ms":{"description":"Max wait time in milliseconds (default 5000)","type":"integer"}},"type":"object"})j");
    EXPECT_EQ(
        schema_of("harlox_send_cdp"),
        R"j({"properties":{"method":{"description":"CDP method name (e.g. Page.navigate)","type":"string"},"params":{"description":"CDP method parameters","type":"object"}},"required":["method"],"type":"object"})j");
}

// Every leaf of the catalogue is a text.
void expect_string_leaves(const json::value& v) {
    // Walks down through objects and arrays until it reaches a plain value. Empty containers, such
    // as the "properties" of a tool without arguments, hold no leaf and pass.
    if (v.is_object()) {
        for (const auto& kv : v.get_object()) expect_string_leaves(kv.value());
    } else if (v.is_array()) {
        for (const auto& e : v.get_array()) expect_string_leaves(e);
    } else {
        // A number, boolean or null fails here, so a default such as the 500 of harlox_scroll can
        // only be given inside the description text.
        EXPECT_TRUE(v.is_string()) << json::to_compact(v);
    }
}

TEST(Catalogue, EveryLeafIsAText) { expect_string_leaves(mcp::tool_definitions()); }

}  // namespace
