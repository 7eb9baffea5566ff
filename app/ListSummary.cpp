/*
 * Joins the counts into one line of text, adding the selected part only when something is
 * selected; no items reads "0 items".
 */
#include "app/ListSummary.h"

#include "app/ReadableFigures.h"

std::string ListSummaryText(const TListCounts& counts)
{
    std::string text = std::to_string(counts.Items) + (counts.Items == 1 ? " item (" : " items (") +
                       ReadableSize(counts.ItemBytes) + ")";
    if (counts.Selected > 0)
        text +=
            ", " + std::to_string(counts.Selected) + " selected (" + ReadableSize(counts.SelectedBytes) + ")";
    return text;
}
