// The window's native folder dialog, the start-up error box, and drops of files and folders on the
// window, which reach the page with their absolute paths (the page's own
// drop event only knows their names).
#include <future>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/file_drop.h"
#include "shell/window_host_internal.h"

namespace lumvane::shell {

namespace {

using FolderAnswer = std::optional<std::string>;

// Set once: by the dialog's answer, or by its destruction (the window closed).
struct FolderRequest {
  std::promise<FolderAnswer> answer;
  bool answered = false;
  void settle(FolderAnswer value) {
    if (answered) return;
    answered = true;
    answer.set_value(std::move(value));
  }
};

void show_folder_dialog(WindowHost::Impl& impl, const std::string& title, std::shared_ptr<FolderRequest> request) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), impl.window ? GTK_WINDOW(impl.window) : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Each handler owns one reference to the request.
  auto release = [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<FolderRequest>*>(data); };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        at_callback_edge("folder dialog", [&] {
          FolderAnswer chosen;
          if (response == GTK_RESPONSE_ACCEPT) {
            gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
            if (path && *path) chosen = path;
            g_free(path);
          }
          (*static_cast<std::shared_ptr<FolderRequest>*>(data))->settle(std::move(chosen));
        });
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      new std::shared_ptr<FolderRequest>(request), release, GConnectFlags{});
  g_signal_connect_data(
      dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        at_callback_edge("folder dialog", [&] { (*static_cast<std::shared_ptr<FolderRequest>*>(data))->settle({}); });
      }),
      new std::shared_ptr<FolderRequest>(request), release, GConnectFlags{});
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

Result<std::optional<std::string>> WindowHost::choose_folder(const std::string& title) {
  auto request = std::make_shared<FolderRequest>();
  std::future<FolderAnswer> answer = request->answer.get_future();
  run_on_main_loop([impl = impl_.get(), title, request] {
    if (!impl->window) {
      request->settle({});
      return;
    }
    show_folder_dialog(*impl, title, request);
  });
  // A job that never ran (the loop ended first) breaks the promise.
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::optional<std::string>{};
  }
}

void WindowHost::show_startup_error(const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kStartupErrorTitle);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

namespace {

std::vector<std::string> uris_of(GtkSelectionData* data) {
  std::vector<std::string> uris;
  gchar** list = gtk_selection_data_get_uris(data);
  for (gchar** uri = list; uri && *uri; ++uri) uris.emplace_back(*uri);
  g_strfreev(list);
  return uris;
}

void deliver_drop(WindowHost::Impl& impl) {
  std::vector<std::string> paths = local_paths_from_uris(impl.drag_uris);
  impl.drag_uris.clear();
  impl.drop_pending = false;
  if (!paths.empty()) deliver_event(impl, kWindowFileDropEvent, file_drop_payload(paths));
}

}  // namespace

// The web view asks for the dragged data while the drag moves and on the
// drop itself; the page hears of the paths once, at the drop. Our handlers
// run before the view's own, which still handles the drag.
void connect_file_drops(WindowHost::Impl& impl, GtkWidget* view) {
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                  guint, gpointer user) {
                     at_callback_edge("drag data", [&] {
                       auto& impl = *static_cast<WindowHost::Impl*>(user);
                       if (impl.drag_context != context) {
                         impl.drag_context = context;
                         impl.drag_uris.clear();
                         impl.drop_pending = false;
                       }
                       gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
                       const bool uri_list = target && std::string_view(target) == "text/uri-list";
                       g_free(target);
                       if (!uri_list) return;
                       impl.drag_uris = uris_of(data);
                       if (impl.drop_pending) deliver_drop(impl);
                     });
                   }),
                   &impl);
  g_signal_connect(view, "drag-drop",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer user) -> gboolean {
                     at_callback_edge("drop", [&] {
                       auto& impl = *static_cast<WindowHost::Impl*>(user);
                       if (impl.drag_context != context) {
                         impl.drag_context = context;
                         impl.drag_uris.clear();
                       }
                       if (impl.drag_uris.empty())
                         impl.drop_pending = true;
                       else
                         deliver_drop(impl);
                     });
                     return FALSE;
                   }),
                   &impl);
}

}  // namespace lumvane::shell
