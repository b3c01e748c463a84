/*
 * Lets pages read, store and delete one API key through asynchronous libsecret calls. Each handler
 * starts its call and returns at once. The reply is moved to the heap by hold(), passes through
 * libsecret as user data, and is taken back by take() in the completion callback, which answers it
 * with a value or an error. The handlers share the schema and the attribute pair, so they address
 * the same secret.
 */
#include "shell/gtk/secret_store.hpp"

#include "desktop/command_args.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <libsecret/secret.h>

namespace harlox::shell::gtk {

using desktop::Access;
using desktop::CommandArgs;
using desktop::CommandCall;

namespace {

// Part of the stored item's identity, as are the value below and the schema name: changing one of
// them makes a key saved earlier impossible to find.
constexpr const char* attribute = "harlox-browser-api-key";
constexpr const char* attribute_value = "default";

const SecretSchema* api_key_schema() {
    // Static, so the pointer stays valid while a call is still pending. The null entry ends the
    // attribute list.
    static const SecretSchema schema = {
        "io.harlox.browser.ApiKey",
        SECRET_SCHEMA_NONE,
        {{attribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

using Reply = std::function<void(Result<json::value>)>;

// The reply travels through the GLib callback as an owned pointer.
Reply* hold(Reply reply) { return new Reply(std::move(reply)); }
// Call it exactly once per hold(): it frees the heap object. Callbacks do so first, so their early
// returns leak nothing.
Reply take(gpointer data) {
    auto* held = static_cast<Reply*>(data);
    Reply reply = std::move(*held);
    delete held;
    return reply;
}

std::string store_error(std::string_view what, const GErrorPtr& error) {
    return "could not " + std::string(what) + " the API key in the secret store: " + error.message();
}

}  // namespace

namespace {

using Handler = void (*)(const CommandArgs& args, Reply reply);

void get_api_key(const CommandArgs&, Reply reply) {
    secret_password_lookup(
        api_key_schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto answer = take(data);
            GErrorPtr error;
            // A null result has two meanings, so the error is tested first; null without an error
            // means that no key is stored.
            gchar* key = secret_password_lookup_finish(result, error.out());
            if (error) return answer(fail(store_error("read", error)));
            if (!key) return answer(json::value(nullptr));
            answer(json::value(key));
            // Freed only after the answer, which is built from this buffer; this libsecret
            // function also wipes the memory.
            secret_password_free(key);
        },
        hold(std::move(reply)), attribute, attribute_value, nullptr);
}

void set_api_key(const CommandArgs& args, Reply reply) {
    auto key = args.text("key");
    // A missing or unusable argument is answered at once, without contacting the store.
    if (!key) return reply(std::move(key).take_error());
    // An item with the same attributes is replaced, so saving twice leaves one key.
    secret_password_store(
        api_key_schema(), SECRET_COLLECTION_DEFAULT, "Harlox Browser API key", key->c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto answer = take(data);
            GErrorPtr error;
            if (!secret_password_store_finish(result, error.out())) {
                return answer(fail(store_error("store", error)));
            }
            answer(json::value(nullptr));
        },
        hold(std::move(reply)), attribute, attribute_value, nullptr);
}

void delete_api_key(const CommandArgs&, Reply reply) {
    secret_password_clear(
        api_key_schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto answer = take(data);
            GErrorPtr error;
            // FALSE without an error means there was nothing to remove: still a success.
            secret_password_clear_finish(result, error.out());
            if (error) return answer(fail(store_error("remove", error)));
            answer(json::value(nullptr));
        },
        hold(std::move(reply)), attribute, attribute_value, nullptr);
}

struct SecretCommand {
    std::string_view name;
    Handler run;
};

constexpr SecretCommand secret_commands[] = {
    {"get_api_key", get_api_key},
    {"set_api_key", set_api_key},
    {"delete_api_key", delete_api_key},
};

}  // namespace

void add_secret_commands(desktop::CommandRegistry& registry) {
    // The remembered key is told to, and taken from, our own pages only.
    for (const SecretCommand& command : secret_commands) {
        // The function pointer is captured by value because the lambda outlives the loop.
        // CommandArgs is a temporary, so a handler must read its arguments before returning; only
        // the reply lives on.
        registry.add(std::string(command.name), Access::own_pages, [run = command.run](CommandCall call) {
            run(CommandArgs(call.name, call.args), std::move(call.reply));
        });
    }
}

}  // namespace harlox::shell::gtk
