#pragma once
// A nesting counter held up for as long as a scope runs.

// Raises the counter by one and lowers it again when it goes, also when an
// exception passes: code that runs meanwhile sees a non-zero counter.
class TCounterHold {
public:
    explicit TCounterHold(int& counter) : counter_(counter) { ++counter_; }
    ~TCounterHold() { --counter_; }
    TCounterHold(const TCounterHold&) = delete;
    TCounterHold& operator=(const TCounterHold&) = delete;

private:
    int& counter_;
};
