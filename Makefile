# The two commands of the README:
#   make run   installs what is missing, builds Release, lays out run/ and starts the server
#              through its launcher, which starts it again 5 seconds after every exit
#   make test  installs what is missing, builds, and runs every unit and black-box test
JOBS ?= $(shell nproc)
RUN_DIR := run

.PHONY: run test deps release debug format sanitize fuzz clean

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
# UndefinedBehaviorSanitizer, then under ThreadSanitizer. A finding stops the process that
# made it (halt_on_error), so it fails the test that ran it. Not part of `make test`.
SAN_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
sanitize: deps
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=address,undefined -DMORVANE_WERROR=ON >/dev/null
	@cmake --build build/asan -j $(JOBS) --target morvane_tests morvane
	@cd build/asan && $(SAN_ENV) ctest --output-on-failure -L unit -j $(JOBS)
	@$(SAN_ENV) MORVANE_BIN=$(CURDIR)/build/asan/morvane MORVANE_SOURCE=$(CURDIR) scripts/run-blackbox.sh sqlite
	@cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=thread -DMORVANE_WERROR=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target morvane_tests morvane
	@cd build/tsan && $(SAN_ENV) ctest --output-on-failure -L unit -j $(JOBS)
	@$(SAN_ENV) MORVANE_BIN=$(CURDIR)/build/tsan/morvane MORVANE_SOURCE=$(CURDIR) scripts/run-blackbox.sh sqlite

# Every fuzz target for FUZZ_SECONDS each (make test runs them for 10 s).
fuzz: deps
	@FUZZ_JOBS=$(JOBS) scripts/run-fuzz.sh

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
