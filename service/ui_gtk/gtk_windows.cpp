/*
 * Builds the GTK layer's reader-choice dialog, message box and tray menu from its plain
 * descriptions. Each window gets a heap context holding its callback, attached with
 * g_object_set_data_full so that GTK frees it when the widget is destroyed, and each signal
 * handler receives that context as its user data. The choice and box contexts carry an answered
 * flag, so their callback runs at most once however many responses arrive. Menu items carry their
 * command as object data, which OnMenuActivate reads and MenuItemOf searches. ApplyMenuState marks
 * the menu as updating while it sets states, and OnMenuActivate ignores activations while that
 * mark is set.
 */
#include "service/ui_gtk/gtk_windows.h"

#include <gdk/gdkkeysyms.h>

#include "service/ui_gtk/gtk_text.h"

namespace ui {
namespace {

// Object-data keys: the command number stored on each menu item, and the flag set on the menu
// while ApplyMenuState runs.
constexpr const char* kCommandKey = "zelmor-command";
constexpr const char* kUpdatingKey = "zelmor-updating";

// Owned by the window it is attached to; freed with it.
template <typename T>
void AttachOwned(GtkWidget* window, const char* key, T* value)
{
    // The destroy notifier deletes through the static type T, so `value` must be a T allocated
    // with new.
    g_object_set_data_full(G_OBJECT(window), key, value, [](gpointer data) { delete static_cast<T*>(data); });
}

struct ChoiceContext {
    GtkWidget* combo;
    std::function<void(int)> onOk;
    bool answered = false;
};

// Runs onOk once with the list's active index, which is -1 when nothing is selected; a later Ok
// response or Return press finds `answered` set and does nothing.
void AnswerChoice(ChoiceContext& context)
{
    if (context.answered) return;
    context.answered = true;
    context.onOk(gtk_combo_box_get_active(GTK_COMBO_BOX(context.combo)));
}

void OnChoiceResponse(GtkDialog*, gint response, gpointer data)
{
    // Only "Ok": a close or Escape that got this far is not an answer.
    if (response == GTK_RESPONSE_OK) AnswerChoice(*static_cast<ChoiceContext*>(data));
}

// Return presses the default button, as in a Windows dialog, even while the list has the
// focus (its own binding would open the list); with the list open, Return picks the line.
gboolean OnChoiceKey(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto& context = *static_cast<ChoiceContext*>(data);
    // Other keys return FALSE, so GTK handles them as usual.
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
    gboolean popupShown = FALSE;
    g_object_get(context.combo, "popup-shown", &popupShown, nullptr);
    // With the drop-down open, Return goes on to the list and picks the highlighted line instead
    // of answering.
    if (popupShown) return FALSE;
    AnswerChoice(context);
    // TRUE stops the event, so the combo's own Return binding does not also run.
    return TRUE;
}

struct BoxContext {
    std::function<void()> onClose;
    bool answered = false;
};

void OnBoxResponse(GtkDialog*, gint, gpointer data)
{
    auto& context = *static_cast<BoxContext*>(data);
    // Any response counts here, including Escape or the window's close; the flag keeps onClose to
    // a single call.
    if (context.answered) return;
    context.answered = true;
    context.onClose();
}

struct MenuContext {
    std::function<void(int)> onCommand;
};

void OnMenuActivate(GtkMenuItem* item, gpointer data)
{
    GtkWidget* menu = gtk_widget_get_parent(GTK_WIDGET(item));
    // gtk_check_menu_item_set_active emits "activate" during ApplyMenuState; the updating flag on
    // the parent menu turns those emissions into no-ops.
    if (menu != nullptr && g_object_get_data(G_OBJECT(menu), kUpdatingKey) != nullptr) return;
    const int command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey));
    static_cast<MenuContext*>(data)->onCommand(command);
}

} // namespace

GtkWidget* ShowChoiceDialog(const ListChoice& choice, std::function<void(int)> onOk)
{
    GtkWidget* dialog = gtk_dialog_new();
    GtkWindow* window = GTK_WINDOW(dialog);
    gtk_window_set_title(window, Utf8FromLatin1(choice.caption).c_str());
    // No close button; together with the swallowed delete-event, only Ok or Return can answer.
    gtk_window_set_deletable(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_urgency_hint(window, TRUE);
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 8);

    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_set_spacing(GTK_BOX(area), 8);
    GtkWidget* label = gtk_label_new(Utf8FromLatin1(choice.label).c_str());
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
    GtkWidget* combo = gtk_combo_box_text_new();
    // 640 pixels wide; -1 keeps the natural height.
    gtk_widget_set_size_request(combo, 640, -1);
    for (const auto& line : choice.lines)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), Utf8FromLibraryText(line).c_str());
    // An index outside [0, size) selects nothing; for example, 5 with three lines gives -1.
    const bool inList = choice.preselected >= 0 && choice.preselected < static_cast<int>(choice.lines.size());
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), inList ? choice.preselected : -1);
    gtk_box_pack_start(GTK_BOX(area), combo, FALSE, FALSE, 0);

    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "Ok", GTK_RESPONSE_OK);
    // Centres the button row that holds Ok.
    gtk_widget_set_halign(gtk_widget_get_parent(ok), GTK_ALIGN_CENTER);
    // Makes Return on other widgets press Ok.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    auto* context = new ChoiceContext{combo, std::move(onOk)};
    AttachOwned(dialog, "zelmor-choice", context);
    // gtk_true returns TRUE from delete-event, so a close from the window manager neither destroys
    // the dialog nor answers it.
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(OnChoiceResponse), context);
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(OnChoiceKey), context);

    gtk_widget_show_all(dialog);
    // Focus starts on the list, where OnChoiceKey still sends Return to Ok.
    gtk_widget_grab_focus(combo);
    gtk_window_present(window);
    return dialog;
}

GtkWidget* ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon,
                          std::function<void()> onClose)
{
    // The "%s" format keeps any '%' in the text from being read as a conversion.
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                            icon == BoxIcon::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "%s", Utf8FromLatin1(text).c_str());
    GtkWindow* window = GTK_WINDOW(box);
    gtk_window_set_title(window, Utf8FromLatin1(caption).c_str());
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    auto* context = new BoxContext{std::move(onClose)};
    AttachOwned(box, "zelmor-box", context);
    // The close button and Escape answer as "Ok" does; the caller destroys the box.
    g_signal_connect(box, "delete-event", G_CALLBACK(gtk_true), nullptr);
    g_signal_connect(box, "response", G_CALLBACK(OnBoxResponse), context);
    gtk_widget_show_all(box);
    gtk_window_present(window);
    return box;
}

const std::vector<MenuEntry>& TrayMenuEntries()
{
    // Built once, on the first call; the separator entry has a null label.
    static const std::vector<MenuEntry> entries{
        {kCommandVersion, "&Version", false},           {kCommandEtat, "&Etat", false},
        {kCommandModeAvance, "&Mode Avanc\xE9", true},  {kCommandOuvertureLog, "&Ouverture Log", false},
        {kCommandAideEnLigne, "&Aide en ligne", false}, {kCommandNone, nullptr, false},
        {kCommandArreter, "Arr\xEAter", false},
    };
    return entries;
}

GtkWidget* NewTrayMenu(std::function<void(int)> onCommand)
{
    GtkWidget* menu = gtk_menu_new();
    auto* context = new MenuContext{std::move(onCommand)};
    AttachOwned(menu, "zelmor-menu", context);
    for (const auto& entry : TrayMenuEntries()) {
        GtkWidget* item;
        // Separators get no command data and no handler.
        if (entry.command == kCommandNone) {
            item = gtk_separator_menu_item_new();
        } else {
            const std::string label = MnemonicFromLatin1(entry.label);
            item = entry.check ? gtk_check_menu_item_new_with_mnemonic(label.c_str())
                               : gtk_menu_item_new_with_mnemonic(label.c_str());
            // The command is stored as a pointer-sized int and read back by OnMenuActivate and
            // MenuItemOf.
            g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(entry.command));
            // Every item shares the one context, which the menu owns.
            g_signal_connect(item, "activate", G_CALLBACK(OnMenuActivate), context);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // Shows the items too, so the menu is complete when it is exported.
    gtk_widget_show_all(menu);
    return menu;
}

GtkWidget* MenuItemOf(GtkWidget* menu, int command)
{
    // gtk_container_get_children returns a new list, which is freed below; the loop stops at the
    // first match.
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
        if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(child->data), kCommandKey)) == command)
            found = GTK_WIDGET(child->data);
    g_list_free(children);
    return found;
}

void ApplyMenuState(GtkWidget* menu, const MenuState& state)
{
    // Setting a check item's state activates it: the menu says so to its handler.
    g_object_set_data(G_OBJECT(menu), kUpdatingKey, GINT_TO_POINTER(1));
    // An item that is not found is skipped.
    if (GtkWidget* avance = MenuItemOf(menu, kCommandModeAvance))
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(avance), state.modeAvanceChecked);
    if (GtkWidget* etat = MenuItemOf(menu, kCommandEtat)) gtk_widget_set_sensitive(etat, state.etatEnabled);
    // Activation signals are emitted synchronously, so they have all run before the flag is
    // cleared.
    g_object_set_data(G_OBJECT(menu), kUpdatingKey, nullptr);
}

} // namespace ui
