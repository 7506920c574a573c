#include "app/message_dialog.hpp"

#include "app/identity.hpp"

namespace narvi {

namespace {

// Response ids of the custom buttons; GTK's own ids are negative.
constexpr int kYes = 1;
constexpr int kNo = 2;
constexpr int kCancel = 3;

Result<std::optional<std::string>> optional_text(const json::Value& args, std::string_view key) {
  const json::Value* value = args.find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return fail("message: `" + std::string(key) + "` must be a text");
  return std::optional<std::string>(value->as_string());
}

void make_labels_selectable(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) {
    gtk_label_set_selectable(GTK_LABEL(widget), TRUE);
  } else if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l != nullptr; l = l->next) make_labels_selectable(GTK_WIDGET(l->data));
    g_list_free(children);
  }
}

struct PendingDialog {
  MessageRequest request;
  std::function<void(std::string)> done;
};

void on_response(GtkDialog* dialog, int response_id, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // Disconnect first: destroying the dialog must not report a second answer.
  g_signal_handlers_disconnect_by_data(dialog, data);
  std::string result = message_result(pending->request, response_id);
  auto done = std::move(pending->done);
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  done(std::move(result));
}

}  // namespace

Result<MessageRequest> read_message_request(const json::Value& args) {
  MessageRequest request;
  const json::Value* text = args.find("text");
  if (text == nullptr || !text->is_string()) return fail("message: `text` must be a text");
  request.text = text->as_string();

  auto title = optional_text(args, "title");
  if (!title) return fail(title.error());
  request.title = *title;
  auto kind = optional_text(args, "kind");
  if (!kind) return fail(kind.error());
  request.kind = kind->value_or("");

  const json::Value* buttons = args.find("buttons");
  if (buttons == nullptr || buttons->is_null()) {
    request.buttons = MessageRequest::Buttons::ok;
  } else if (buttons->is_string() && buttons->as_string() == "Ok") {
    request.buttons = MessageRequest::Buttons::ok;
  } else if (buttons->is_string() && buttons->as_string() == "OkCancel") {
    request.buttons = MessageRequest::Buttons::ok_cancel;
  } else if (buttons->is_object()) {
    request.buttons = MessageRequest::Buttons::custom;
    for (auto [key, label] : {std::pair{"yes", &request.yes}, {"no", &request.no}, {"cancel", &request.cancel}}) {
      const json::Value* value = buttons->find(key);
      if (value == nullptr || !value->is_string()) return fail(std::string("message: button `") + key + "` must be a text");
      *label = value->as_string();
    }
  } else {
    return fail("message: unknown button set");
  }
  return request;
}

std::string message_result(const MessageRequest& request, int response_id) {
  switch (request.buttons) {
    case MessageRequest::Buttons::ok:
      return "Ok";
    case MessageRequest::Buttons::ok_cancel:
      return response_id == GTK_RESPONSE_OK ? "Ok" : "Cancel";
    case MessageRequest::Buttons::custom:
      if (response_id == kYes) return request.yes;
      if (response_id == kNo) return request.no;
      return request.cancel;
  }
  return "Cancel";
}

void show_message_dialog(GtkWindow* parent, const MessageRequest& request, std::function<void(std::string)> done) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (request.kind == "error") type = GTK_MESSAGE_ERROR;
  else if (request.kind == "warning") type = GTK_MESSAGE_WARNING;

  const std::string title = request.title.value_or(identity::kProductName);
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  make_labels_selectable(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));

  switch (request.buttons) {
    case MessageRequest::Buttons::ok:
      gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      break;
    case MessageRequest::Buttons::ok_cancel:
      gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      break;
    case MessageRequest::Buttons::custom: {
      // Labels are the page's own words, shown as they are (no mnemonics).
      GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), "", kCancel);
      GtkWidget* no = gtk_dialog_add_button(GTK_DIALOG(dialog), "", kNo);
      GtkWidget* yes = gtk_dialog_add_button(GTK_DIALOG(dialog), "", kYes);
      gtk_button_set_label(GTK_BUTTON(cancel), request.cancel.c_str());
      gtk_button_set_label(GTK_BUTTON(no), request.no.c_str());
      gtk_button_set_label(GTK_BUTTON(yes), request.yes.c_str());
      gtk_button_set_use_underline(GTK_BUTTON(cancel), FALSE);
      gtk_button_set_use_underline(GTK_BUTTON(no), FALSE);
      gtk_button_set_use_underline(GTK_BUTTON(yes), FALSE);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), kYes);
      break;
    }
  }

  auto* pending = new PendingDialog{request, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace narvi
