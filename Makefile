# The two commands of the README:
#   make run   installs what is missing, builds Release, lays out run/ and starts the server
#              through its launcher, which starts it again 5 seconds after every exit
#   make test  installs what is missing, builds, and runs every unit and black-box test
JOBS ?= $(shell nproc)
RUN_DIR := run

.PHONY: run test deps release debug format sanitize clean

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

# Unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, or ThreadSanitizer.
sanitize: deps
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=address,undefined -DMORVANE_WERROR=ON >/dev/null
	@cmake --build build/asan -j $(JOBS) --target morvane_tests
	@cd build/asan && ctest --output-on-failure -L unit -j $(JOBS)
	@cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=thread -DMORVANE_WERROR=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target morvane_tests
	@cd build/tsan && ctest --output-on-failure -L unit -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
