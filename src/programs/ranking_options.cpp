/*
 * Registers two handlers that hold references to the parser and the caller's ranking, so both must
 * stay alive until parsing is done.
 */
#include "programs/ranking_options.h"

namespace kavolta {

void add_prefilter_ranking_options(Arguments& args, std::optional<PrefilterRanking>& ranking) {
    args.value({"--prefilter-ranking"},
               [&args, &ranking](const std::string& v) {
                   // An unknown word leaves `ranking` empty before the error is thrown.
                   ranking = parse_prefilter_ranking(v);
                   if (!ranking)
                       throw args.usage_error("--prefilter-ranking is descriptor, cascade, predicted or triplets, not \"" + v + "\".");
               })
        .flag({"--prefilter-coarse"}, [&ranking] { ranking = PrefilterRanking::Cascade; });
}

}  // namespace kavolta
