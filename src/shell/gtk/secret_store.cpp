#include "shell/gtk/secret_store.hpp"

#include "shell/gtk/gobject_ptr.hpp"

#include <libsecret/secret.h>

namespace harlox::shell::gtk {

namespace {

constexpr const char* attribute = "harlox-browser-api-key";
constexpr const char* attribute_value = "default";

const SecretSchema* api_key_schema() {
    static const SecretSchema schema = {
        "io.harlox.browser.ApiKey",
        SECRET_SCHEMA_NONE,
        {{attribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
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

bool is_secret_command(std::string_view name) {
    return name == "get_api_key" || name == "set_api_key" || name == "delete_api_key";
}

void run_secret_command(std::string_view name, const json::value& args, PageReplyPtr reply) {
    if (name == "get_api_key") {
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
        return;
    }
    if (name == "set_api_key") {
        const auto* key = args.is_object() ? args.as_object().if_contains("key") : nullptr;
        if (!key || !key->is_string()) {
            return reply->reject("set_api_key: missing or invalid argument \"key\" (a text)");
        }
        const std::string secret(key->as_string());
        secret_password_store(
            api_key_schema(), SECRET_COLLECTION_DEFAULT, "Harlox Browser API key", secret.c_str(), nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto answer = take(data);
                GErrorPtr error;
                if (!secret_password_store_finish(result, error.out())) {
                    return answer->reject(store_error("store", error));
                }
                answer->resolve(nullptr);
            },
            hold(std::move(reply)), attribute, attribute_value, nullptr);
        return;
    }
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

}  // namespace harlox::shell::gtk
