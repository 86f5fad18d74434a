// Categories, the priority table and the way a line finds its one appender.
#include "trace/category.h"

#include <strings.h>

#include <cstring>

#include "trace/internal.h"

namespace trace_internal {
namespace {

// Index x 100 is the priority number.
const char* const kPriorityNames[] = {"FATAL", "ALERT", "CRIT",  "ERROR",  "WARN",   "NOTICE",
                                      "INFO",  "DEBUG", "TRACE", "NOTSET", "UNKNOWN"};
// 11 entries, so valid table indexes are 0 to 10.
constexpr int kPriorityCount = sizeof kPriorityNames / sizeof kPriorityNames[0];

// The parent is the name before the last dot, created on demand: "a.b.c" gets "a.b", and "a" gets
// "root". This needs the category factory, which GetCategory creates before any Get.
log4c_category* CreateCategory(const char* name)
{
    auto* category = new log4c_category;
    category->name = name;
    if (category->name != "root") {
        const std::size_t dot = category->name.rfind('.');
        const std::string parentName = dot == std::string::npos ? "root" : category->name.substr(0, dot);
        category->parent = State().categories->Get(parentName.c_str());
    }
    return category;
}

void DestroyCategory(log4c_category* category)
{
    delete category;
}

} // namespace

// Matches the start of `name` against each table name, ignoring case, in table order. So "warning"
// gives 400 and "Debug2" gives 700. A name that matches no entry gives kPriorityInvalid.
int PriorityFromName(const char* name)
{
    if (name == nullptr) return kPriorityInvalid;
    for (int index = 0; index < kPriorityCount; ++index) {
        const char* tableName = kPriorityNames[index];
        if (strncasecmp(name, tableName, std::strlen(tableName)) == 0) return index * 100;
    }
    return kPriorityInvalid;
}

// For example 750 gives index 7, DEBUG. 1100 gives index 11, past the table, and so "UNKNOWN".
const char* PriorityName(int priority)
{
    const int index = priority / 100; // truncates toward zero: -50 is FATAL
    if (index < 0 || index >= kPriorityCount) return "UNKNOWN";
    return kPriorityNames[index];
}

log4c_category* GetCategory(const char* name)
{
    TraceState& state = State();
    if (!state.categories)
        state.categories =
            std::make_unique<NamedFactory<log4c_category>>("log4c_category_factory", CreateCategory, DestroyCategory);
    state.current = state.categories->Get(name);
    return state.current;
}

int CategorySetPriority(log4c_category* category, int priority)
{
    // A null category reports 600 as its previous priority.
    if (category == nullptr) return 600;
    const int previous = category->priority;
    category->priority = priority;
    return previous;
}

int CategorySetAdditivity(log4c_category* category, int additive)
{
    if (category == nullptr) return -1;
    const int previous = category->additive;
    category->additive = additive;
    return previous;
}

log4c_appender* CategorySetAppender(log4c_category* category, log4c_appender* appender)
{
    if (category == nullptr) return nullptr;
    log4c_appender* previous = category->appender;
    category->appender = appender;
    return previous;
}

// Climbs past NOTSET ancestors to the first explicit priority, or to the top of the chain, and
// returns the larger of that and sharedLevel. For example: own NOTSET, parent 700, sharedLevel 600
// gives 700.
int EffectivePriority(const log4c_category* category, int sharedLevel)
{
    if (category == nullptr) return 600;
    while (category->priority == kPriorityNotSet && category->parent != nullptr) category = category->parent;
    return category->priority > sharedLevel ? category->priority : sharedLevel;
}

// Uses the nearest appender going up from the category. A non-additive link that has no appender
// ends the search, so nothing is written.
void Emit(log4c_category* category, int priority, const char* text, int marker)
{
    if (category == nullptr) return;
    log4c_appender* appender = nullptr;
    for (const log4c_category* link = category; link != nullptr; link = link->parent) {
        if (link->appender != nullptr) {
            appender = link->appender;
            break;
        }
        if (link->additive == 0) return; // stops the search: the line is not written
    }
    if (appender == nullptr) return;
    Event event{category->name.c_str(), priority, text, marker, appender->nb_indentation, nullptr};
    AppenderAppend(appender, &event);
}

} // namespace trace_internal
