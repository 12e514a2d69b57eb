#pragma once

// Where the generator's rows go. One table at a time: Begin with its
// layout, Row for each row (values in column order, UTF-8 text; integers and
// booleans as decimal text, memo fields as their lines joined by "\n"), End.
// A writer raises its own error on a row that does not fit its layout.

#include <string>
#include <vector>

#include "tools/datagen/table_layout.h"

class TTableWriter {
public:
    virtual ~TTableWriter() = default;
    virtual void Begin(const TTableLayout& layout, int codePage) = 0;
    virtual void Row(const std::vector<std::string>& values) = 0;
    virtual void End() = 0;
};
