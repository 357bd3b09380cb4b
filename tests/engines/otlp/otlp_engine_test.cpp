#include "engines/otlp/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "tests/engines/otlp/otlp_receiver.h"
#include "tests/engines/support/made_batch.h"
#include "tests/engines/support/tls_certificates.h"

using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

class OtlpEngine : public testing::Test {
 protected:
  std::unique_ptr<ship_engine> open(const std::string& address) {
    options_.address = address;
    options_.tell = [this](const std::string& text) { told_.push_back(text); };
    return open_otlp_engine(options_, limits_);
  }
  // What storing raises; "" where it raises nothing.
  static std::string error_of(ship_engine& engine, const ship_batch& batch) {
    try {
      engine.store(batch);
    } catch (const engine_error& error) {
      return error.what();
    }
    return "";
  }

  const environment_value no_proxy_{"no_proxy", "127.0.0.1,localhost,host.invalid"};
  engine_options options_;
  otlp_limits limits_;
  std::vector<std::string> told_;
};

static std::string note(const std::string& text) {
  return R"({"version":"2.0","event":1003,"name":"NOTE","level":3,"time":"2026-11-15T17:02:56+08:00",)"
         R"("attributes":{"TEXT":")" +
         text + R"("},"types":{"TEXT":"MBChar64"},"message_index":0,"message":"note: )" + text +
         R"("})";
}

static std::vector<std::string> bodies_of(const json& request) {
  std::vector<std::string> bodies;
  for (const json& record : log_records(request)) bodies.push_back(record["body"]["stringValue"]);
  return bodies;
}

TEST_F(OtlpEngine, SendsAllThatARecordSays) {
  otlp_receiver receiver;
  const auto engine = open(receiver.address());
  const made_batch made({
      R"({"version":"2.0","event":1001,"name":"USER_LOGIN","level":2,"time":"2026-11-15T17:02:56+08:00",)"
      R"("recorded":"2026-11-15T17:02:56.123456789+08:00","host":"till-3","recorder":"r-77","pid":4711,)"
      R"("thread":4712,"sequence":18446744073709551615,"client":"till","number":9,"peer":{"user":1000,"process":4713},)"
      R"("context":{"trace":"4bf92f3577b34da6a3ce929d0e0e4736","span":"00f067aa0ba902b7","k8s":{"pod":"shop-4"},)"
      R"("tags":["a",1],"empty":null,"ok":true,"large":99999999999999999999,"part":0.5},)"
      R"("attributes":{"USER_NAME":"al\"ice \u202e\ud83d\ude00","PORT":51234,"LOSS":-2147483648,"RATIO":1,"NONE":"NaN",)"
      R"("LOW":"-Infinity","OPEN":true,"AT":"2026-11-15T00:00:00Z","WORD":"NaN"},)"
      R"("types":{"USER_NAME":"MBChar64","PORT":"UInt2","LOSS":"SInt4","RATIO":"Float","NONE":"Float","LOW":"Float",)"
      R"("OPEN":"Bool","AT":"Timestamp","WORD":"Char32"},"message_index":0,"message":"alice came in\nby port 51,234"})",
  });
  EXPECT_FALSE(engine->positions(made.journal).has_value());
  const store_result result = engine->store(made.batch());
  EXPECT_THAT(result.refused, IsEmpty());
  const json got = receiver.request();
  ASSERT_FALSE(got.contains("error")) << got;
  EXPECT_EQ(got["path"], "/v1/logs");
  EXPECT_EQ(got["method"], "POST");
  EXPECT_EQ(got["headers"]["content-type"], "application/json");
  EXPECT_EQ(got["headers"]["content-encoding"], "gzip");
  const json resource = got["request"]["resourceLogs"][0];
  EXPECT_EQ(attributes_of(resource["resource"]), json::parse(R"({
      "service.name":{"stringValue":"shop"}, "service.instance.id":{"stringValue":"r-77"},
      "host.name":{"stringValue":"till-3"}, "process.pid":{"intValue":"4711"},
      "kplog.host":{"stringValue":"shop-1"}, "kplog.journal":{"stringValue":"/var/log/shop/shop"}})"));
  EXPECT_EQ(resource["scopeLogs"][0]["scope"]["name"], "kplog");
  EXPECT_EQ(resource["scopeLogs"][0]["scope"]["version"], "2.0");
  const json record = log_records(got["request"]).at(0);
  // 2026-11-15T09:02:56Z
  EXPECT_EQ(record["timeUnixNano"], "1794733376123456789");
  EXPECT_EQ(record["observedTimeUnixNano"], "1794733376123456789");
  EXPECT_EQ(record["severityNumber"], 17);  // ERROR
  EXPECT_EQ(record["eventName"], "USER_LOGIN");
  EXPECT_EQ(record["body"], json::parse(R"({"stringValue":"alice came in\nby port 51,234"})"));
  EXPECT_EQ(record["traceId"], "S/kvNXezTaajzpKdDg5HNg==");
  EXPECT_EQ(record["spanId"], "APBnqgupArc=");
  json attributes = attributes_of(record);
  EXPECT_THAT(attributes["log.record.uid"]["stringValue"].get<std::string>(),
              StartsWith("shop-1:/var/log/shop/shop:shop.20261115.0001.jsonl:1:"));
  attributes.erase("log.record.uid");
  EXPECT_EQ(attributes, json::parse(R"({
      "USER_NAME":{"stringValue":"al\"ice \u202e\ud83d\ude00"}, "PORT":{"intValue":"51234"},
      "LOSS":{"intValue":"-2147483648"}, "RATIO":{"doubleValue":1.0}, "NONE":{"doubleValue":"NaN"},
      "LOW":{"doubleValue":"-Infinity"}, "OPEN":{"boolValue":true},
      "AT":{"stringValue":"2026-11-15T00:00:00Z"}, "WORD":{"stringValue":"NaN"},
      "kplog.event":{"intValue":"1001"}, "kplog.level":{"intValue":"2"},
      "kplog.time":{"stringValue":"2026-11-15T17:02:56+08:00"}, "thread.id":{"intValue":"4712"},
      "kplog.sequence":{"stringValue":"18446744073709551615"}, "kplog.client":{"stringValue":"till"},
      "kplog.number":{"intValue":"9"}, "kplog.peer.user":{"intValue":"1000"},
      "kplog.peer.process":{"intValue":"4713"},
      "context.trace":{"stringValue":"4bf92f3577b34da6a3ce929d0e0e4736"},
      "context.span":{"stringValue":"00f067aa0ba902b7"}, "context.k8s.pod":{"stringValue":"shop-4"},
      "context.tags":{"stringValue":"[\"a\",1]"}, "context.empty":{}, "context.ok":{"boolValue":true},
      "context.large":{"stringValue":"99999999999999999999"}, "context.part":{"doubleValue":0.5}})"));
}

static std::string at_time(const std::string& time, const std::string& more = "") {
  return R"({"version":"2.0","event":1,"name":"N","level":3,"time":")" + time + "\"" + more +
         R"(,"attributes":{},"types":{},"message_index":0,"message":"m"})";
}

TEST_F(OtlpEngine, SendsTimesThatDoNotFitAsAttributes) {
  otlp_receiver receiver;
  const auto engine = open(receiver.address("/"));
  const made_batch made(
      {at_time("1969-12-31T23:59:59Z"), at_time("0000-01-01T00:00:00+15:59"),
       at_time("1970-01-01T00:00:00Z"), at_time("1970-01-01T00:00:01Z"),
       at_time("2554-07-21T23:34:33Z"), at_time("2554-07-21T23:34:34Z"),
       at_time("9999-12-31T23:59:59Z"),
       at_time("2026-11-15T17:02:56+08:00", R"(,"recorded":"2026-11-15T09:02:56.5Z")"),
       at_time("2026-11-15T17:02:56+08:00", R"(,"recorded":"2026-11-15T09:02:58.25Z")")});
  const uint64_t before = static_cast<uint64_t>(time(nullptr) - 3600) * 1'000'000'000;
  engine->store(made.batch());
  const json got = receiver.request();
  ASSERT_FALSE(got.contains("error")) << got;
  std::vector<std::string> times, own_times;
  for (const json& record : log_records(got["request"])) {
    times.push_back(record.value("timeUnixNano", "none"));
    own_times.push_back(attributes_of(record)["kplog.time"]["stringValue"]);
    const uint64_t observed = std::stoull(record["observedTimeUnixNano"].get<std::string>());
    EXPECT_TRUE(times.size() > 7 || observed > before) << observed;  // when it was sent
  }
  EXPECT_THAT(times, ElementsAre("none", "none", "none", "1000000000", "18446744073000000000",
                                 "none", "none", "1794733376500000000", "1794733376000000000"));
  EXPECT_EQ(own_times.at(1), "0000-01-01T00:00:00+15:59");
  EXPECT_EQ(log_records(got["request"]).at(8)["observedTimeUnixNano"], "1794733378250000000");
  EXPECT_THAT(told_,
              ElementsAre(receiver.address() +
                          ": a time before 1970 or behind 2554 does not fit a record of OTLP, "
                          "which then has the time when it was observed, and its own as the "
                          "attribute kplog.time (line 1 of shop.20261115.0001.jsonl)"));
}

TEST_F(OtlpEngine, PutsRecordsOfOneProcessTogether) {
  otlp_receiver receiver;
  const auto engine = open(receiver.address("/collect/"));
  std::vector<std::string> lines;
  for (int level = 0; level <= 9; ++level)
    lines.push_back(R"({"version":"2.0","event":5,"level":)" + std::to_string(level) +
                    R"(,"time":"2026-11-15T17:02:56+08:00","pid":)" + std::to_string(level % 2) +
                    R"(,"attributes":{"kplog.level":"mine"},"types":{"kplog.level":"Char32"},)"
                    R"("message_index":0,"message":")" +
                    std::to_string(level) + R"("})");
  const made_batch made(lines);
  engine->store(made.batch());
  const json got = receiver.request();
  ASSERT_FALSE(got.contains("error")) << got;
  EXPECT_EQ(got["path"], "/collect/v1/logs");
  EXPECT_EQ(got["request"]["resourceLogs"].size(), 2U);
  EXPECT_THAT(bodies_of(got["request"]),
              ElementsAre("0", "2", "4", "6", "8", "1", "3", "5", "7", "9"));
  std::vector<int> severities(10);
  for (const json& record : log_records(got["request"])) {
    EXPECT_FALSE(record.contains("eventName") && !record["eventName"].get<std::string>().empty());
    // The record's own attribute goes before ours of its name.
    EXPECT_EQ(attributes_of(record)["kplog.level"], json::parse(R"({"stringValue":"mine"})"));
    severities.at(std::stoul(record["body"]["stringValue"].get<std::string>())) =
        record["severityNumber"];
  }
  // FATAL, ERROR2, ERROR, WARN, INFO2, INFO, DEBUG, TRACE3, TRACE2, TRACE
  EXPECT_THAT(severities, ElementsAre(21, 18, 17, 13, 10, 9, 5, 3, 2, 1));
}

TEST_F(OtlpEngine, TriesAgainWhatTheReceiverPutsOff) {
  otlp_receiver receiver;
  limits_.first_wait = std::chrono::milliseconds(1);
  unsigned put_off = 0;
  options_.put_off = [&put_off] { ++put_off; };
  const auto engine = open(receiver.address());
  const made_batch made({note("one"), note("two")});
  receiver.plan(R"({"status":429,"headers":{"Retry-After":"1"}})");
  receiver.plan(R"({"status":502})");
  receiver.plan(R"({"status":503,"headers":{"Retry-After":"Sun, 06 Nov 1994 08:49:37 GMT"}})");
  receiver.plan(R"({"status":504,"body":"<html>later</html>"})");
  const auto begin = std::chrono::steady_clock::now();
  engine->store(made.batch());
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
  EXPECT_EQ(put_off, 4U);
  json first = receiver.request();
  for (int i = 0; i < 4; ++i) {
    json again = receiver.request();
    EXPECT_EQ(again["request"], first["request"]);
  }
  // Not for ever.
  for (unsigned i = 0; i < limits_.tries; ++i)
    receiver.plan(
        R"({"status":503,"headers":{"Retry-After":"0"},"body":"{\"code\":14,\"message\":\"full \\u001b[1m\"}"})");
  EXPECT_EQ(error_of(*engine, made.batch()),
            receiver.address() + ": answers 503: full \\x1B[1m (8 times)");
  for (unsigned i = 0; i < limits_.tries; ++i) receiver.request();
  // Whoever asks for more time than anybody waits for has it, and is left alone meanwhile.
  receiver.plan(R"({"status":429,"headers":{"Retry-After":"3600"}})");
  const std::string alone = error_of(*engine, made.batch());
  EXPECT_THAT(alone, StartsWith(receiver.address() + ": asks to be left alone until 20"));
  receiver.request();
  receiver.plan(R"({"status":400})");
  EXPECT_EQ(error_of(*engine, made.batch()), alone);
}

TEST_F(OtlpEngine, EndsWhileItWaits) {
  otlp_receiver receiver;
  bool is_to_end = false;
  int asked = 0;
  options_.is_to_end = [&] { return ++asked > 3 && is_to_end; };
  limits_.patience.silence = std::chrono::seconds(1);
  const auto engine = open(receiver.address());
  const made_batch made({note("one")});
  const std::string end = receiver.address() + ": given up, because kplog is to end";
  // A receiver that says nothing.
  receiver.plan(R"({"hang":true})");
  EXPECT_THAT(error_of(*engine, made.batch()), HasSubstr("Operation too slow"));
  is_to_end = true;
  asked = 0;
  receiver.plan(R"({"hang":true})");
  EXPECT_EQ(error_of(*engine, made.batch()), end);
  // One that asks for patience.
  asked = 0;
  is_to_end = false;
  options_.is_to_end = [&] { return ++asked > 3; };
  const auto other = open(receiver.address());
  receiver.plan(R"({"status":503,"headers":{"Retry-After":"50"}})");
  EXPECT_EQ(error_of(*other, made.batch()), end);
}

TEST_F(OtlpEngine, SaysWhatIsWrongAtTheOtherEnd) {
  otlp_receiver receiver;
  const auto engine = open(receiver.address());
  const made_batch made({note("one")});
  const auto answered = [&](const std::string& plan) {
    receiver.plan(plan);
    std::string error = error_of(*engine, made.batch());
    receiver.request();
    return error;
  };
  const std::string at = receiver.address() + ": ";
  EXPECT_EQ(answered(R"({"status":400,"body":"{\"message\":\"bad attribute\"}"})"),
            at + "answers 400: bad attribute");
  EXPECT_EQ(answered(R"({"status":401,"body":"who?","headers":{"Content-Type":"text/plain"}})"),
            at + "answers 401: who?; --user and --password-file say who sends");
  EXPECT_EQ(
      answered(
          R"({"status":404,"body":"<h1>x</h1>","headers":{"Content-Type":"text/HTML; charset=utf-8"}})"),
      at + "answers 404; is that the path of a receiver of OTLP over HTTP?");
  EXPECT_EQ(answered(R"({"status":415})"),
            at + "answers 415; it has to take JSON, compressed with gzip");
  EXPECT_EQ(answered(R"({"status":302,"headers":{"Location":"http://127.0.0.1:1/"}})"),
            at + "answers 302; kplog follows no redirections");
  EXPECT_EQ(answered(R"({"status":500,"body":"{\"message\":7}"})"), at + "answers 500");
  const std::string no_answer =
      " with what is no answer to logs: is that a receiver of OTLP over HTTP?";
  EXPECT_EQ(answered(R"({"body":"<html>welcome</html>"})"), at + "answers 200" + no_answer);
  const std::string deep(30000, '[');
  EXPECT_EQ(answered(R"({"body":"{\"partialSuccess\":)" + deep + std::string(30000, ']') + "}\"}"),
            at + "answers 200" + no_answer);
  // More than is read of an answer.
  EXPECT_EQ(answered(R"({"status":403,"headers":{"Content-Type":"text/html"},"body":")" +
                     std::string(300000, 'x') + "\"}"),
            at + "answers 403; --user and --password-file say who sends");
  EXPECT_EQ(answered(R"({"status":202,"body":"[]"})"), at + "answers 202" + no_answer);
  EXPECT_EQ(answered(R"({"body":"{\"partialSuccess\":{\"rejectedLogRecords\":\"some\"}}"})"),
            at + "answers 200" + no_answer);
  receiver.plan(R"({"hangUp":true})");  // the first of a connection that is kept is tried again
  EXPECT_EQ(answered(R"({"hangUp":true})"), at + "Empty reply from server");
  receiver.request();
  // None of these has hurt it.
  EXPECT_EQ(answered(R"({"body":""})"), "");
  EXPECT_EQ(answered(R"({"body":"{\"partialSuccess\":null,\"more\":1}"})"), "");
}

TEST_F(OtlpEngine, TellsWhatWasRejected) {
  otlp_receiver receiver;
  const auto engine = open(receiver.address());
  const made_batch made({note("one"), note("two"), note("three")}, 57);
  receiver.plan(
      R"({"body":"{\"partialSuccess\":{\"rejectedLogRecords\":\"2\",\"errorMessage\":\"too\\nold\"}}"})");
  store_result result = engine->store(made.batch());
  ASSERT_EQ(result.refused.size(), 1U);
  EXPECT_EQ(result.refused[0].line, 57U);
  EXPECT_EQ(result.refused[0].records, 2U);
  EXPECT_EQ(result.refused[0].text, "2 of the 3 records from here on were rejected by " +
                                        receiver.address() +
                                        ", which does not say which: too\\x0Aold");
  // More than were sent.
  receiver.plan(R"({"body":"{\"partialSuccess\":{\"rejectedLogRecords\":99}}"})");
  result = engine->store(made.batch());
  ASSERT_EQ(result.refused.size(), 1U);
  EXPECT_EQ(result.refused[0].records, 3U);
  // A warning, which is told once.
  for (int i = 0; i < 2; ++i) {
    receiver.plan(
        R"({"body":"{\"partialSuccess\":{\"rejectedLogRecords\":\"0\",\"errorMessage\":\"slow down\"}}"})");
    EXPECT_THAT(engine->store(made.batch()).refused, IsEmpty());
  }
  EXPECT_THAT(told_, ElementsAre(receiver.address() + ": warns: slow down"));
}

TEST_F(OtlpEngine, BoundsRequestsAndGoesOnBehindErrors) {
  otlp_receiver receiver;
  limits_.request = 6000;
  limits_.first_wait = std::chrono::milliseconds(1);
  const auto engine = open(receiver.address());
  std::vector<std::string> lines, texts;
  for (int i = 0; i < 40; ++i) {
    texts.push_back("note: " + std::to_string(i));
    lines.push_back(note(std::to_string(i)));
  }
  lines.insert(lines.begin() + 20, "{no record}");
  const made_batch made(lines);
  receiver.plan(R"({"body":"{\"partialSuccess\":{\"rejectedLogRecords\":1}}"})");
  receiver.plan("{}");
  receiver.plan(R"({"status":500})");
  EXPECT_THAT(error_of(*engine, made.batch()), HasSubstr("answers 500"));
  const store_result result = engine->store(made.batch());
  ASSERT_EQ(result.refused.size(), 2U);
  EXPECT_THAT(result.refused[0].text, StartsWith("1 of the "));
  EXPECT_EQ(result.refused[1].line, 21U);
  EXPECT_THAT(result.refused[1].text, StartsWith("is no record: "));
  std::vector<std::string> bodies;
  for (int i = 0; bodies.empty() || bodies.back() != "note: 39"; ++i) {
    const json got = receiver.request();
    ASSERT_FALSE(got.contains("error")) << got;
    EXPECT_LT(got["size"], 6600);
    if (i == 2) continue;  // which was answered with 500, and sent again
    for (const std::string& body : bodies_of(got["request"])) bodies.push_back(body);
  }
  EXPECT_EQ(bodies, texts);
  // A record that is larger than a request may be has one of its own.
  engine->store(made_batch({note("a"), note(std::string(10'000, 'x')), note("b")}).batch());
  EXPECT_THAT(bodies_of(receiver.request()["request"]), ElementsAre("note: a"));
  EXPECT_THAT(bodies_of(receiver.request()["request"]).size(), 1U);
  EXPECT_THAT(bodies_of(receiver.request()["request"]), ElementsAre("note: b"));
}

TEST_F(OtlpEngine, SendsLessAtATimeWhereItIsTooMuch) {
  otlp_receiver receiver;
  const auto engine = open(receiver.address());
  const made_batch made({note("1"), note("2"), note("3"), note("4")});
  receiver.plan(R"({"status":413})");
  EXPECT_THAT(engine->store(made.batch()).refused, IsEmpty());
  EXPECT_EQ(bodies_of(receiver.request()["request"]).size(), 4U);
  const json second = receiver.request(), third = receiver.request();
  EXPECT_EQ(bodies_of(second["request"]).size() + bodies_of(third["request"]).size(), 4U);
  // And so it stays.
  engine->store(made.batch());
  EXPECT_LT(bodies_of(receiver.request()["request"]).size(), 4U);
  EXPECT_LT(bodies_of(receiver.request()["request"]).size(), 4U);
  // A record that is too large by itself is refused, and does not hold up those behind it.
  const made_batch large({note(std::string(100000, 'x')), note("behind")});
  receiver.plan(R"({"status":413})");
  const store_result result = engine->store(large.batch());
  ASSERT_EQ(result.refused.size(), 1U);
  EXPECT_EQ(result.refused[0].line, 1U);
  EXPECT_EQ(result.refused[0].text,
            "is larger than " + receiver.address() + " takes: it answers 413");
  receiver.request();
  EXPECT_THAT(bodies_of(receiver.request()["request"]), ElementsAre("note: behind"));
}

// Bodies of the next requests up to one that has that body, by whether they were refused.
static std::pair<std::vector<std::string>, size_t> taken_until(otlp_receiver& receiver,
                                                               const std::string& last,
                                                               const std::string& bad) {
  std::vector<std::string> taken;
  for (size_t refused = 0;;) {
    const json got = receiver.request();
    if (got.contains("error") || !got.contains("request")) return {{got.dump()}, refused};
    const std::vector<std::string> bodies = bodies_of(got["request"]);
    const bool is_refused = std::any_of(bodies.begin(), bodies.end(), [&](const auto& body) {
      return body.find(bad) != std::string::npos;
    });
    refused += is_refused;
    if (!is_refused) taken.insert(taken.end(), bodies.begin(), bodies.end());
    if (!is_refused && bodies.back() == last) return {taken, refused};
  }
}

TEST_F(OtlpEngine, GivesUpTheRecordsAloneThatAreRefused) {
  otlp_receiver receiver;
  const auto engine = open(receiver.address());
  receiver.plan(R"({"containing":"bad","status":400,"body":"{\"message\":\"no such thing\"}"})");
  std::vector<std::string> lines, good;
  for (int i = 0; i < 100; ++i) {
    const bool is_bad = i == 40 || i == 41 || i == 77;
    lines.push_back(note((is_bad ? "bad " : "good ") + std::to_string(i)));
    if (!is_bad) good.push_back("note: good " + std::to_string(i));
  }
  const made_batch made(lines);
  const store_result result = engine->store(made.batch());
  ASSERT_EQ(result.refused.size(), 3U);
  EXPECT_EQ(result.refused[0].line, 41U);
  EXPECT_EQ(result.refused[1].line, 42U);
  EXPECT_EQ(result.refused[2].line, 78U);
  for (const refused_record& one : result.refused) {
    EXPECT_EQ(one.records, 1U);
    EXPECT_EQ(one.text, "is refused by " + receiver.address() + ": it answers 400: no such thing");
  }
  // Each of the others once, in their order; halves, not one by one.
  const auto [taken, refused] = taken_until(receiver, "note: good 99", "bad");
  EXPECT_EQ(taken, good);
  EXPECT_LT(refused, 30U);
  // All are sent together again, behind what was refused.
  const made_batch next({note("1"), note("2"), note("3"), note("4")});
  engine->store(next.batch());
  EXPECT_EQ(bodies_of(receiver.request()["request"]).size(), 4U);
}

TEST_F(OtlpEngine, LooksForOneThatIsTakenWhereTheFirstRecordIsRefused) {
  otlp_receiver receiver;
  const auto engine = open(receiver.address());
  receiver.plan(R"({"containing":"bad","status":400})");
  const made_batch made({note("bad 1"), note("bad 2"), note("3"), note("bad 4"), note("5")});
  const store_result result = engine->store(made.batch());
  std::vector<uint64_t> refused;
  for (const refused_record& one : result.refused) refused.push_back(one.line);
  EXPECT_THAT(refused, ElementsAre(1, 2, 4));
  // The last one was sent before its turn, and is not sent again.
  const auto [before, refused_before] = taken_until(receiver, "note: 5", "bad");
  EXPECT_THAT(before, ElementsAre("note: 5"));
  const auto [behind, refused_behind] = taken_until(receiver, "note: 3", "bad");
  EXPECT_THAT(behind, ElementsAre("note: 3"));
  receiver.plan(R"({"containing":null})");
  engine->store(made_batch({note("6")}).batch());
  const auto [next, refused_next] = taken_until(receiver, "note: 6", "bad");
  EXPECT_THAT(next, ElementsAre("note: 6"));
}

TEST_F(OtlpEngine, GivesNothingUpWhereNothingIsTaken) {
  otlp_receiver receiver;
  const auto engine = open(receiver.address());
  std::vector<std::string> lines = {note("0")};
  for (int i = 1; i < 1000; ++i) lines.push_back(note(std::to_string(i)));
  const made_batch made(lines), alone({note("0")});
  for (const std::string status : {"400", "413"}) {
    receiver.plan(R"({"containing":"note","body":"{\"message\":\"not here\"}","status":)" + status +
                  "}");
    EXPECT_EQ(error_of(*engine, alone.batch()),
              receiver.address() + ": answers " + status + ": not here");
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(error_of(*engine, made.batch()), receiver.address() + ": answers " + status +
                                                     ": not here (to each record by itself)");
  }
  // A batch that has grown, at a receiver that was mended.
  receiver.plan(R"({"containing":null})");
  lines.push_back(note("last"));
  EXPECT_THAT(engine->store(made_batch(lines).batch()).refused, IsEmpty());
  size_t requests = 0;
  std::vector<std::string> bodies;
  for (; bodies.empty() || bodies.back() != "note: last"; ++requests)
    bodies = bodies_of(receiver.request()["request"]);
  EXPECT_LT(requests, 120U);  // not each record by itself
}

TEST_F(OtlpEngine, ShowsABatchTwiceWhenTheAnswerIsLost) {
  otlp_receiver receiver;
  const auto engine = open(receiver.address());
  const made_batch made({note("one")});
  receiver.plan(R"({"hangUp":true})");
  EXPECT_NE(error_of(*engine, made.batch()), "");
  EXPECT_EQ(error_of(*engine, made.batch()), "");
  const json first = receiver.request(), second = receiver.request();
  EXPECT_EQ(first["request"]["resourceLogs"][0]["resource"],
            second["request"]["resourceLogs"][0]["resource"]);
  // By which they are known to be one.
  EXPECT_EQ(attributes_of(log_records(first["request"]).at(0))["log.record.uid"],
            attributes_of(log_records(second["request"]).at(0))["log.record.uid"]);
}

TEST_F(OtlpEngine, SendsToThePathThatIsToldAndThroughTheProxyOfTheEnvironment) {
  otlp_receiver receiver;
  const made_batch made({note("one")});
  for (const auto& [path, expected] :
       {std::pair{"", "/v1/logs"}, std::pair{"/otlp", "/otlp/v1/logs"},
        std::pair{"/a/v1/logs", "/a/v1/logs"}, std::pair{"/a/v1/logs/", "/a/v1/logs"}}) {
    open(receiver.address(path))->store(made.batch());
    EXPECT_EQ(receiver.request()["path"], expected);
  }
  const std::string proxy = "http://127.0.0.1:" + std::to_string(receiver.port());
  const environment_value http_proxy("http_proxy", proxy.c_str());
  open("otlp+http://collector.invalid")->store(made.batch());
  EXPECT_EQ(receiver.request()["path"], "http://collector.invalid:4318/v1/logs");
}

TEST_F(OtlpEngine, TellsTracesThatAreSuchAlone) {
  otlp_receiver receiver;
  const auto engine = open(receiver.address());
  const auto in_context = [](const std::string& context) {
    return R"({"version":"2.0","event":1,"time":"2026-11-15T17:02:56Z","attributes":{},"types":{},)"
           R"("context":{)" +
           context + "}}";
  };
  const std::string trace = R"("trace":"4bf92f3577b34da6a3ce929d0e0e4736")";
  const std::string span = R"("span":"00f067aa0ba902b7")";
  const made_batch made(
      {in_context(trace), in_context(span), in_context(R"("trace":"4bf92f35",)" + span),
       in_context(R"("trace":"00000000000000000000000000000000",)" + span),
       in_context(R"("trace":"zbf92f3577b34da6a3ce929d0e0e4736")"),
       in_context(R"("trace":7,)" + span), in_context(trace + R"(,"span":"0000000000000000")")});
  engine->store(made.batch());
  const json got = receiver.request();
  ASSERT_FALSE(got.contains("error")) << got;
  std::string traces, spans;
  for (const json& record : log_records(got["request"])) {
    traces += record.value("traceId", "").empty() ? '-' : 't';
    spans += record.value("spanId", "").empty() ? '-' : 's';
  }
  EXPECT_EQ(traces, "t-----t");
  EXPECT_EQ(spans, "-------");
}

TEST_F(OtlpEngine, VerifiesWhoReceives) {
  const tls_authority authority, stranger;
  const tls_identity good = authority.issue("localhost");
  const made_batch made({note("one")});
  options_.tls_ca = authority.file();
  {
    otlp_receiver receiver(good.key, good.certificate);
    options_.user = "shop";
    options_.password = "s3cret";
    EXPECT_EQ(error_of(*open(receiver.address()), made.batch()), "");
    EXPECT_EQ(receiver.request()["headers"]["authorization"], "Basic c2hvcDpzM2NyZXQ=");
    options_.user = "";
    EXPECT_EQ(error_of(*open(receiver.address()), made.batch()), "");
    EXPECT_EQ(receiver.request()["headers"]["authorization"], "Bearer s3cret");
    // Another name than the certificate's.
    const std::string other = "otlp+https://127.0.0.1:" + std::to_string(receiver.port());
    const std::string wrong_name = error_of(*open(other), made.batch());
    EXPECT_THAT(wrong_name, StartsWith(other + ": SSL: no alternative certificate subject name"));
    options_.tls_ca = stranger.file();
    EXPECT_THAT(error_of(*open(receiver.address()), made.batch()),
                HasSubstr("SSL certificate problem: unable to get local issuer certificate"));
    options_.tls_ca = "";
    EXPECT_THAT(error_of(*open(receiver.address()), made.batch()),
                HasSubstr("SSL certificate problem"));
    options_.tls_ca = authority.folder().file("none.pem");
    EXPECT_THAT(error_of(*open(receiver.address()), made.batch()), HasSubstr("none.pem"));
  }
  options_.tls_ca = authority.file();
  const tls_identity old = authority.issue("localhost", 60);
  EXPECT_THAT(error_of(*open(otlp_receiver(old.key, old.certificate).address()), made.batch()),
              StartsWith("otlp+https://localhost:"));
  otlp_receiver expired(old.key, old.certificate);
  EXPECT_THAT(error_of(*open(expired.address()), made.batch()),
              HasSubstr("SSL certificate problem: certificate has expired"));
  otlp_receiver plain;
  const std::string port = std::to_string(plain.port());
  EXPECT_THAT(error_of(*open("otlp+https://localhost:" + port), made.batch()),
              StartsWith("otlp+https://localhost:" + port + ": "));
  // Nothing secret goes where others can read it.
  EXPECT_THROW(open(plain.address()), engine_error);
}

TEST_F(OtlpEngine, RefusesAddressesThatAreNone) {
  const auto refused = [&](const std::string& address) -> std::string {
    try {
      open(address);
    } catch (const engine_error& error) {
      return error.what();
    }
    return "";
  };
  EXPECT_EQ(refused("otlp+http://"),
            "otlp+http: the URL names no host: otlp+http://HOST:PORT is expected");
  EXPECT_EQ(refused("otlp+http://host:0/"),
            "otlp+http: \":0\" is no port: a number from 1 to 65535 behind a colon");
  EXPECT_EQ(refused("otlp+http://host?compression=none"),
            "otlp+http://host:4318: the URL takes no \"compression\"");
  EXPECT_EQ(refused("otlp+https://user:pass@host"),
            "otlp+https: a password does not belong into a URL, which others see");
  EXPECT_EQ(refused("otlp+http://user@host"),
            "otlp+http://host:4318: a password is not sent without TLS, where others can read it: "
            "otlp+https://... has it");
  EXPECT_EQ(refused("otlp+http://[::1]:4319/x"), "");
  // Where nobody listens.
  const made_batch made({note("one")});
  EXPECT_THAT(error_of(*open("otlp+http://127.0.0.1:1"), made.batch()),
              StartsWith("otlp+http://127.0.0.1:1: Failed to connect"));
  EXPECT_THAT(error_of(*open("otlp+http://host.invalid"), made.batch()),
              StartsWith("otlp+http://host.invalid:4318: Could not resolve host"));
}
