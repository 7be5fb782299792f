# The two commands of the README:
#   make run   installs what is missing, builds Release, lays out run/ and starts the server
#              through its launcher, which starts it again 5 seconds after every exit
#   make test  installs what is missing, builds, and runs every unit and black-box test
JOBS ?= $(shell nproc)
RUN_DIR := run

.PHONY: run test deps release debug format sanitize sanitize-asan sanitize-tsan fuzz clean

deps:
	@./scripts/install-deps.sh

release: deps
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMORVANE_WERROR=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

debug: deps
	@cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_WERROR=ON >/dev/null
	@cmake --build build/debug -j $(JOBS)

run: release
	@mkdir -p $(RUN_DIR)/configs
	@cp build/release/morvane build/release/morvane-svc $(RUN_DIR)/
	@for f in configs/*; do test -e $(RUN_DIR)/$$f || cp $$f $(RUN_DIR)/configs/; done
	@rm -rf $(RUN_DIR)/www && cp -r www $(RUN_DIR)/www
	@cd $(RUN_DIR) && exec ./morvane-svc

test: debug
	@cd build/debug && ctest --output-on-failure -j $(JOBS)

# Unit tests and the black-box suite (a sanitized server binary) under AddressSanitizer +
# UndefinedBehaviorSanitizer (sanitize-asan), then under ThreadSanitizer (sanitize-tsan).
# A finding stops the process that made it (halt_on_error), so it fails the unit test that
# ran it. The servers of the black-box suite write their reports to files instead of their
# stderr (tests read that), and the run fails when any report was written, also one from a
# server that a test killed or that stopped at a moment no test checked. Not part of
# `make test`.
SAN_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp
SAN_TARGETS := morvane_tests morvane morvane-svc
# A sanitized server runs statements several times slower than a plain one: the black-box
# servers get this slow-statement threshold (through the configuration's environment
# override) instead of the test configuration's 200 ms, so that only failed statements are
# traced, as the tests expect.
SAN_SLOW_STATEMENT := 10s

# $(call san_blackbox,build folder): the SQLite black-box suite against that build's server.
define san_blackbox
	@rm -rf $(1)/reports && mkdir -p $(1)/reports
	@status=0; $(foreach v,$(SAN_ENV),$(v):log_path=$(CURDIR)/$(1)/reports/report) \
	  GAT1400_SERVER_DB_SLOW_THRESHOLD=$(SAN_SLOW_STATEMENT) MORVANE_BIN=$(CURDIR)/$(1)/morvane MORVANE_SOURCE=$(CURDIR) \
	  scripts/run-blackbox.sh sqlite || status=$$?; \
	if [ -n "$$(ls -A $(1)/reports)" ]; then cat $(1)/reports/*; \
	  echo "sanitizer reports from black-box servers: $(1)/reports"; status=1; fi; \
	exit $$status
endef

sanitize: sanitize-asan sanitize-tsan

sanitize-asan: deps
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=address,undefined -DMORVANE_WERROR=ON >/dev/null
	@cmake --build build/asan -j $(JOBS) --target $(SAN_TARGETS)
	@cd build/asan && $(SAN_ENV) ctest --output-on-failure -L unit -j $(JOBS)
	$(call san_blackbox,build/asan)

sanitize-tsan: deps
	@cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=thread -DMORVANE_WERROR=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target $(SAN_TARGETS)
	@cd build/tsan && $(SAN_ENV) ctest --output-on-failure -L unit -j $(JOBS)
	$(call san_blackbox,build/tsan)

# Every fuzz target for FUZZ_SECONDS each (make test runs them for 10 s).
fuzz: deps
	@FUZZ_JOBS=$(JOBS) scripts/run-fuzz.sh

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
