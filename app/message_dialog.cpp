/*
 * Turns a message request into a modal GTK dialog and returns as soon as it is shown. The answer
 * comes later through the "response" signal, whose handler translates the response id into the
 * result text, destroys the dialog and calls the caller's callback. Between the two, a
 * heap-allocated record owned by the signal connection carries the request and the callback.
 */
#include "app/message_dialog.hpp"

#include <memory>

#include "app/identity.hpp"

namespace narvi {

namespace {

// The stock buttons below are added with GTK's ids and the custom ones with ours, yet
// message_result() gets whichever arrives, so the shared values must agree at compile time.
static_assert(message_response::ok == GTK_RESPONSE_OK &&
              message_response::cancel == GTK_RESPONSE_CANCEL &&
              message_response::closed == GTK_RESPONSE_DELETE_EVENT);

// Walks the widget tree depth first. The child list is a fresh copy of pointers, so its nodes are
// freed here while the widgets stay with their container.
void make_labels_selectable(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) {
    gtk_label_set_selectable(GTK_LABEL(widget), TRUE);
  } else if (GTK_IS_CONTAINER(widget)) {
    const std::unique_ptr<GList, decltype(&g_list_free)> children(
        gtk_container_get_children(GTK_CONTAINER(widget)), &g_list_free);
    for (GList* l = children.get(); l != nullptr; l = l->next)
      make_labels_selectable(GTK_WIDGET(l->data));
  }
}

// Owned by the response handler's closure: freed when the handler is disconnected or the dialog
// is finalized, whichever comes first.
struct PendingDialog {
  // A copy, because the caller's request may be gone by the time the user answers.
  MessageRequest request;
  std::function<void(std::string)> done;
};

void free_pending(gpointer data, GClosure*) {
  std::unique_ptr<PendingDialog> owned(static_cast<PendingDialog*>(data));
}

// The result and the callback are taken out of the record first, since disconnecting releases the
// closure that owns it.
void on_response(GtkDialog* dialog, int response_id, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  std::string result = message_result(pending->request, response_id);
  auto done = std::move(pending->done);
  // Disconnect first: destroying the dialog must not report a second answer.
  g_signal_handlers_disconnect_by_data(dialog, data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Called last, with the dialog already gone, so the callback may open another one. It must not
  // be empty, or this call throws.
  done(std::move(result));
}

}  // namespace

void show_message_dialog(GtkWindow* parent, const MessageRequest& request,
                         std::function<void(std::string)> done) {
  // Any kind other than "error" and "warning" shows as information.
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (request.kind == "error")
    type = GTK_MESSAGE_ERROR;
  else if (request.kind == "warning")
    type = GTK_MESSAGE_WARNING;

  const std::string title = request.title.value_or(identity::kProductName);
  // The title goes through "%s" because this parameter is a printf format: a title such as "100%
  // done" would otherwise be read as a conversion. The secondary text below is passed the same
  // way.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", title.c_str());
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
    case MessageRequest::Buttons::custom:
    case MessageRequest::Buttons::custom_two: {
      // Labels are the page's own words, shown as they are (no mnemonics).
      const auto add = [dialog](const std::string& label, int response) {
        // gtk_dialog_add_button() turns mnemonics on, so the label is set afterwards and
        // underlining switched off; otherwise "save_as" would appear as "saveas".
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), "", response);
        gtk_button_set_label(GTK_BUTTON(button), label.c_str());
        gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
      };
      add(request.cancel, message_response::custom_cancel);
      // With custom_two the "no" button is left out and the other two stay.
      if (request.buttons == MessageRequest::Buttons::custom) add(request.no, message_response::no);
      add(request.yes, message_response::yes);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), request.cancel_is_default
                                                              ? message_response::custom_cancel
                                                              : message_response::yes);
      break;
    }
  }

  // release() hands the record to the connection; from here free_pending() deletes it, also when
  // the dialog goes away unanswered.
  auto pending = std::make_unique<PendingDialog>(PendingDialog{request, std::move(done)});
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), pending.release(),
                        free_pending, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace narvi
