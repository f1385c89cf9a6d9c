// A test fixture that runs each case in a fresh empty directory of its own,
// since file outputs create their files in the current directory.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

class InTempDir : public ::testing::Test {
protected:
  void SetUp() override {
    m_old = std::filesystem::current_path();
    m_dir = std::filesystem::temp_directory_path() / ("zul-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    std::filesystem::current_path(m_dir);
  }
  void TearDown() override {
    std::filesystem::current_path(m_old);
    std::filesystem::remove_all(m_dir);
  }
  std::filesystem::path m_old, m_dir;
};
