# ostrel_bench(name DEPS ...) lines, one per benchmark program.
ostrel_bench(receipt DEPS ostrel_receipt ostrel_support)
ostrel_bench(history DEPS ostrel_storage ostrel_support)
ostrel_bench(dictation_pipeline DEPS ostrel_dictation_pipeline)
ostrel_bench(stream_decoder DEPS ostrel_provider)
ostrel_bench(ledger DEPS ostrel_receipt ostrel_support)
ostrel_bench(dictation_finish DEPS ostrel_dictation ostrel_receipt)
ostrel_bench(office_read DEPS ostrel_office)
ostrel_bench(html_text DEPS ostrel_agents_web)
ostrel_bench(veil DEPS ostrel_look ostrel_platform_sim)
ostrel_bench(error_journal DEPS ostrel_error_whisper_journal)
ostrel_bench(host_relay DEPS ostrel_browser ostrel_cancellation)
ostrel_bench(folder_list DEPS ostrel_work_folder)
ostrel_bench(mcp_call DEPS ostrel_connectors_mcp ostrel_support CURL::libcurl)
if(TARGET mcp_call_bench)
  target_compile_definitions(
    mcp_call_bench
    PRIVATE OSTREL_MCP_PEER="${PROJECT_SOURCE_DIR}/tests/mcp_peer/node_modules/.bin/mcp-server-everything")
endif()
