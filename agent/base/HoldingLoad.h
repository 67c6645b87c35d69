// HoldingLoad: how much each origin has held of a few shared turns lately,
// counted in the turns that ended meanwhile. Each end fades every origin's
// load a step and adds the turns it still holds: an origin whose requests
// sat through many ends (their work waits on slow servers) carries a load
// for a while after it holds none, one whose requests come and go between
// ends carries almost none. Among origins that hold as few turns, the one
// with the least load goes first; an origin that waits holding none fades
// until it is the least, so none waits for ever. An origin is forgotten
// once its load has faded out.
#pragma once
#include <string>
#include <unordered_map>

class HoldingLoad {
public:
    // turns: how many turns are shared; a load lasts about kRounds rounds
    // of them, in ends.
    explicit HoldingLoad(int turns);

    static const int kRounds = 2;

    // A turn ended: every load fades a step; a faded one is forgotten.
    void Fade();
    // After Fade: the origin sat through that end holding `held` turns.
    void Add(const std::string& origin, int held);
    // The origin's load; 0 for one that held nothing lately.
    double Of(const std::string& origin) const;
    // Forgets every load.
    void Clear() { m_load.clear(); }

private:
    double m_keep;  // what a load keeps of itself at each end
    std::unordered_map<std::string, double> m_load;
};
