#include "shell/gtk/secret_store.hpp"

#include "shell/command_args.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <libsecret/secret.h>

namespace harlox::shell::gtk {

using shell::CommandArgs;
using shell::find_command;

namespace {

constexpr const char* attribute = "harlox-browser-api-key";
constexpr const char* attribute_value = "default";

const SecretSchema* api_key_schema() {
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

// The reply travels through the GLib callback as an owned pointer.
PageReplyPtr* hold(PageReplyPtr reply) { return new PageReplyPtr(std::move(reply)); }
PageReplyPtr take(gpointer data) {
    auto* held = static_cast<PageReplyPtr*>(data);
    PageReplyPtr reply = std::move(*held);
    delete held;
    return reply;
}

std::string store_error(std::string_view what, const GErrorPtr& error) {
    return "could not " + std::string(what) + " the API key in the secret store: " + error.message();
}

}  // namespace

namespace {

using Handler = void (*)(const CommandArgs& args, PageReplyPtr reply);

void get_api_key(const CommandArgs&, PageReplyPtr reply) {
    secret_password_lookup(
        api_key_schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto answer = take(data);
            GErrorPtr error;
            gchar* key = secret_password_lookup_finish(result, error.out());
            if (error) return answer->reject(store_error("read", error));
            if (!key) return answer->resolve(nullptr);
            answer->resolve(json::value(key));
            secret_password_free(key);
        },
        hold(std::move(reply)), attribute, attribute_value, nullptr);
}

void set_api_key(const CommandArgs& args, PageReplyPtr reply) {
    auto key = args.text("key");
    if (!key) return reply->reject(key.error());
    secret_password_store(
        api_key_schema(), SECRET_COLLECTION_DEFAULT, "Harlox Browser API key", key->c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto answer = take(data);
            GErrorPtr error;
            if (!secret_password_store_finish(result, error.out())) {
                return answer->reject(store_error("store", error));
            }
            answer->resolve(nullptr);
        },
        hold(std::move(reply)), attribute, attribute_value, nullptr);
}

void delete_api_key(const CommandArgs&, PageReplyPtr reply) {
    secret_password_clear(
        api_key_schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto answer = take(data);
            GErrorPtr error;
            // FALSE without an error means there was nothing to remove: still a success.
            secret_password_clear_finish(result, error.out());
            if (error) return answer->reject(store_error("remove", error));
            answer->resolve(nullptr);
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

bool is_secret_command(std::string_view name) { return find_command(secret_commands, name) != nullptr; }

void run_secret_command(std::string_view name, const json::value& args, PageReplyPtr reply) {
    const SecretCommand* command = find_command(secret_commands, name);
    if (!command) return reply->reject("unknown command: " + std::string(name));
    command->run(CommandArgs(name, args), std::move(reply));
}

}  // namespace harlox::shell::gtk
