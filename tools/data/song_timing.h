// When each part of a module plays: the song walked row by row with the
// timing rules of the player (ticks per second = tempo * 50 / 125, rows of
// `speed` ticks, pattern delays, pattern loops, breaks and jumps), up to the
// point where it starts over.
#pragma once
#include <set>
#include <vector>

#include "tools/s3m/s3m_writer.h"

namespace vorkel::data {

struct SongTiming {
  // Start time in seconds of each visit to an order-list entry, in order.
  struct Visit {
    int order;
    double start;
  };
  std::vector<Visit> visits;
  // Every row played, in order, with the tick and the second it starts on.
  struct Row {
    int order;
    int row;
    long long tick;
    double start;
  };
  std::vector<Row> played;
  double length = 0;        // seconds until the song starts over
  long long ticks = 0;      // ticks in that time
  int rows = 0;             // rows played in that time
  std::set<char> commands;  // letters of the commands on the rows played
  std::set<int> specials;   // S subcommands (high nibble) played
};

SongTiming songTiming(const s3m::Module& m);

// Start of the first visit to an order entry, or -1.
double orderStart(const SongTiming& t, int order);

}  // namespace vorkel::data
