/*
 * Keeps one process-wide pointer per link, atomic so that threads can install and read it at once;
 * the links are not owned and must outlive their use.
 */
#include "dbengine/expr/expr_links.h"

#include <atomic>

namespace {
std::atomic<TExpressionQueryLink*> gQueryLink{nullptr};
std::atomic<TExpressionTextSearchLink*> gTextSearchLink{nullptr};
}  // namespace

void SetExpressionQueryLink(TExpressionQueryLink* link) { gQueryLink.store(link); }
TExpressionQueryLink* ExpressionQueryLink() { return gQueryLink.load(); }
void SetExpressionTextSearchLink(TExpressionTextSearchLink* link) { gTextSearchLink.store(link); }
TExpressionTextSearchLink* ExpressionTextSearchLink() { return gTextSearchLink.load(); }
